#include "lua/bindings/SceneHostBindings.h"

#include <string>

#include "lua/EnableComponent.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "lua/LuaManager.h"
#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/luabind/Arrays.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

// Arrays reach scripts as host arrays, indexed from 0 with Length.
luabind::ObjectArray ArrayOf(const LuaCallHostScene::Components& components) {
    luabind::ObjectArray out;
    out.items.reserve(components.size());
    for (const auto& c : components) out.items.push_back(luabind::Value::Object(c));
    return out;
}
luabind::ObjectArray GetComponents(engine::Object* target, const std::string& typeName) {
    return ArrayOf(LuaCallHostScene::GetComponents(target, typeName));
}
luabind::ObjectArray GetComponentsInChildren(engine::Object* target, const std::string& typeName) {
    return ArrayOf(LuaCallHostScene::GetComponentsInChildren(target, typeName));
}

}  // namespace

void RegisterSceneHostApi(luabind::Environment& env) {
    using luabind::Class;
    Class<engine::Object>(env, "engine.Object");
    Class<engine::AnimationClip>(env, "engine.AnimationClip")
        .Base<engine::Object>()
        .Property("length", &engine::AnimationClip::length)
        .Property("frameRate", &engine::AnimationClip::frameRate);
    Class<engine::RuntimeAnimatorController>(env, "engine.RuntimeAnimatorController")
        .Base<engine::Object>()
        .Property("animationClips", &engine::RuntimeAnimatorController::animationClips);
    Class<engine::AnimatorOverrideController>(env, "engine.AnimatorOverrideController")
        .Base<engine::RuntimeAnimatorController>()
        .Property("runtimeAnimatorController", &engine::AnimatorOverrideController::runtimeAnimatorController,
                  &engine::AnimatorOverrideController::SetRuntimeAnimatorController)
        .Property("overridesCount", &engine::AnimatorOverrideController::overridesCount);
    Class<engine::Component>(env, "engine.Component").Base<engine::Object>();
    Class<engine::Behaviour>(env, "engine.Behaviour").Base<engine::Component>();
    Class<EnableComponent>(env, "EnableComponent").Base<engine::Behaviour>();

    using S = LuaCallHostScene;
    Class<LuaCallHostFunctions>(env, "Zorv.Lua.LuaCallHostFunctions")
        .Static("AddComponent", &S::AddComponent)
        .Static("GetComponents", &GetComponents)
        .Static("GetComponentInChildren", &S::GetComponentInChildren)
        .Static("GetComponentInParent", &S::GetComponentInParent)
        .Static("GetComponentsInChildren", &GetComponentsInChildren)
        .Static("GetLuaComponent", &S::GetLuaComponent)
        .Static("AddLuaComponent", &S::AddLuaComponent)
        .Static("AddDragableLuaComponent", &S::AddDragableLuaComponent)
        .Static("AddTriggerLuaComponent", &S::AddTriggerLuaComponent)
        .Static("GetPosition", &S::GetPosition)
        .Static("SetPosition", &S::SetPosition)
        .Static("GetLocalPosition", &S::GetLocalPosition)
        .Static("SetLocalPosition", &S::SetLocalPosition)
        .Static("GetLocalScale", &S::GetLocalScale)
        .Static("SetLocalScale", &S::SetLocalScale)
        .Static("GetEulerAngles", &S::GetEulerAngles)
        .Static("SetEulerAngles", &S::SetEulerAngles)
        .Static("GetLocalEulerAngles", &S::GetLocalEulerAngles)
        .Static("SetLocalEulerAngles", &S::SetLocalEulerAngles)
        .Static("GetRotation", &S::GetRotation)
        .Static("SetRotation", &S::SetRotation)
        .Static("GetLocalRotation", &S::GetLocalRotation)
        .Static("SetLocalRotation", &S::SetLocalRotation)
        .Static("SetActive", &S::SetActive)
        .Static("ShowComponent", &S::ShowComponent)
        .Static("SetLayer", &S::SetLayer)
        .Static("SetColor", &S::SetColor)
        .Static("SetSizeDelta", &S::SetSizeDelta)
        .Static("SetAnchoredPosition", &S::SetAnchoredPosition)
        .Static("SetAnchoredPosition3D", &S::SetAnchoredPosition3D)
        .Static("GetAnimationClip", &S::GetAnimationClip)
        .Static("SetAnimationClip", &S::SetAnimationClip)
        .Static("SetMaterialGray", &S::SetMaterialGray)
        .Static("EnableControl", &S::EnableControl)
        .Static("SetUpJYNote", &S::SetUpJYNote)
        .Static("InitJYLongNote", &S::InitJYLongNote);
}

void InstallSceneHostBindings() {
    static const bool installed = [] {
        engine::ComponentRegistry::Register<EnableComponent>("EnableComponent");
        LuaManager::Instance().AddEnvironmentSetup(&RegisterSceneHostApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
