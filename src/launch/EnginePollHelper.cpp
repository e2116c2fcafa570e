/*
 * Hooks the voice SDK to the engine's frame and pause callbacks. The SDK is fetched from
 * VoiceServiceManager on each call, so the component holds no pointer to it that could go stale.
 */
#include "launch/EnginePollHelper.h"

#include "platform/engine/scene/SceneObject.h"
#include "rooms/voice/VoiceServiceManager.h"

// Asks for the per-frame Update callback only.
EnginePollHelper::EnginePollHelper() { SetFrameCallbacks(kUpdate); }

std::shared_ptr<EnginePollHelper> EnginePollHelper::CreateEnginePollHelper() {
    const auto object = engine::SceneObject::Create(kObjectName);
    object->SetHideFlags(engine::HideFlags::HiddenAndNotSaved);
    auto helper = object->AddComponent<EnginePollHelper>();
    engine::SceneObject::DontDestroyOnLoad(object.get());
    return helper;
}

// A null helper counts as already destroyed.
bool EnginePollHelper::DestroyEnginePollHelper(const std::shared_ptr<EnginePollHelper>& helper) {
    if (!helper) return true;
    // The object may be gone while the caller still holds the helper, so the two are destroyed
    // separately.
    if (const auto object = helper->gameObject()) engine::Object::Destroy(object);
    engine::Object::Destroy(helper);
    return true;
}

voice::VoiceContext& EnginePollHelper::Sdk() { return VoiceServiceManager::Instance().sdk(); }

void EnginePollHelper::Update() { Sdk().Poll(); }

void EnginePollHelper::OnApplicationPause(bool paused) {
    if (paused) {
        Sdk().Pause();
    } else {
        Sdk().Resume();
    }
}
