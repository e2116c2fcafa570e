#pragma once
// EnginePollHelper: the hidden component that keeps the voice service's SDK serviced. Every frame
// it runs the SDK's poll (which delivers the SDK's pending events on the main thread); when the
// app is paused it pauses the SDK's context, and resumes it when the app comes back.
//
// CreateEnginePollHelper makes a scene object "EnginePollHelper" that is hidden, not saved and
// kept across scene changes, with this component; DestroyEnginePollHelper destroys both (when
// they still exist) and answers true.
#include <memory>

#include "platform/engine/scene/Behaviour.h"

namespace voice {
class VoiceContext;
}

class EnginePollHelper final : public engine::Behaviour {
public:
    static constexpr const char* kObjectName = "EnginePollHelper";

    EnginePollHelper();

    static std::shared_ptr<EnginePollHelper> CreateEnginePollHelper();
    static bool DestroyEnginePollHelper(const std::shared_ptr<EnginePollHelper>& helper);

protected:
    void FixedUpdate() final {}
    void Update() final;
    void LateUpdate() final {}
    void OnApplicationPause(bool paused) final;

private:
    voice::VoiceContext& Sdk();
};
