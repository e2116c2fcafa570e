/*
 * Gives scripts the scene functions of Zorv.Lua.LuaCallHostFunctions and the animation classes
 * that go with them. InstallSceneHostBindings hands RegisterSceneHostApi to LuaManager; when that
 * runs on an environment, it declares the engine base classes, calls RegisterSceneEngineApi and
 * then binds the functions of LuaCallHostScene as statics. Most of them are bound as they are. The
 * adapters in the unnamed namespace serve those that return several components or that change
 * numbers through references, turning these into host arrays and in-out values.
 */
#include "lua/bindings/SceneHostBindings.h"

#include <string>

#include "lua/EnableComponent.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaCallHostFunctionsScene.h"
#include "lua/LuaManager.h"
#include "lua/bindings/SceneEngineBindings.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/physics/RaycastHit.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/web/WebView.h"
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
    // An empty list gives an array of Length 0, not nil, so a script can loop over the result
    // without a check. The order of the components is kept: the first one found is index 0.
    luabind::ObjectArray out;
    out.items.reserve(components.size());
    for (const auto& c : components) out.items.push_back(luabind::Value::Object(c));
    return out;
}
// The target and the type name go on unchecked; how a null target or an unknown name is handled is
// up to LuaCallHostScene.
luabind::ObjectArray GetComponents(engine::Object* target, const std::string& typeName) {
    return ArrayOf(LuaCallHostScene::GetComponents(target, typeName));
}
luabind::ObjectArray GetComponentsInChildren(engine::Object* target, const std::string& typeName) {
    return ArrayOf(LuaCallHostScene::GetComponentsInChildren(target, typeName));
}
luabind::ObjectArray GetSpringBones(engine::Object* target) {
    luabind::ObjectArray out;
    // Spring bones are wrapped one by one because ArrayOf takes only the Components list type.
    for (const auto& bone : LuaCallHostScene::GetSpringBones(target)) out.items.push_back(luabind::Value::Object(bone));
    return out;
}
// The point comes back unchanged.
void UpdateNameBoardPositionByXYZ(engine::Object* go, luabind::InOut<float>& x, luabind::InOut<float>& y,
                                  luabind::InOut<float>& z, engine::Camera* camera1, engine::Camera* camera2) {
    // Only the values inside the InOut wrappers are passed on. The wrappers are there for the
    // script signature, which hands x, y and z back after the call.
    LuaCallHostScene::UpdateNameBoardPosition(go, x.value, y.value, z.value, camera1, camera2);
}
using Point = luabind::InOut<float>&;
// The conversion is a template argument, not a runtime one, so each instantiation is a separate
// plain function whose address can be bound like any other. Conversion<&S::WorldToScreenPoint>,
// for example, takes a camera and three numbers and gives the three converted numbers back.
template <void (*F)(engine::Camera*, float&, float&, float&)>
void Conversion(engine::Camera* camera, Point x, Point y, Point z) {
    // F writes through its references straight into the InOut values, which is how the result
    // reaches the script.
    F(camera, x.value, y.value, z.value);
}

}  // namespace

// Registers the classes first and the functions last, so that the types the functions take and
// return are already described when the functions are bound.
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
    // runtimeAnimatorController is the one property in this function that is given a setter beside
    // its getter.
    Class<engine::AnimatorOverrideController>(env, "engine.AnimatorOverrideController")
        .Base<engine::RuntimeAnimatorController>()
        .Property("runtimeAnimatorController", &engine::AnimatorOverrideController::runtimeAnimatorController,
                  &engine::AnimatorOverrideController::SetRuntimeAnimatorController)
        .Property("overridesCount", &engine::AnimatorOverrideController::overridesCount);
    Class<engine::Component>(env, "engine.Component").Base<engine::Object>();
    Class<engine::Behaviour>(env, "engine.Behaviour").Base<engine::Component>();
    Class<EnableComponent>(env, "EnableComponent").Base<engine::Behaviour>();

    // This repeats Object, Component and Behaviour, which only adds to them, and brings in the
    // camera, collider and web view classes.
    RegisterSceneEngineApi(env);
    using S = LuaCallHostScene;
    // SaveScreenshot is added to this same script class by RegisterScreenApi, so the class name
    // here and there must stay identical. GetComponents, GetComponentsInChildren, GetSpringBones,
    // UpdateNameBoardPositionByXYZ and the six point conversions use the adapters above; the rest
    // point straight at LuaCallHostScene.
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
        .Static("SetSize", &S::SetSize)
        .Static("Raycast", &S::Raycast)
        .Static("GetSpringBones", &GetSpringBones)
        .Static("GetSetting", &S::GetSetting)
        .Static("WorldToScreenPoint", &Conversion<&S::WorldToScreenPoint>)
        .Static("WorldToViewportPoint", &Conversion<&S::WorldToViewportPoint>)
        .Static("ScreenToWorldPoint", &Conversion<&S::ScreenToWorldPoint>)
        .Static("ScreenToViewportPoint", &Conversion<&S::ScreenToViewportPoint>)
        .Static("ViewportToWorldPoint", &Conversion<&S::ViewportToWorldPoint>)
        .Static("ViewportToScreenPoint", &Conversion<&S::ViewportToScreenPoint>)
        .Static("UpdateNameBoardPosition", &S::UpdateNameBoardPosition)
        .Static("UpdateNameBoardPositionByXYZ", &UpdateNameBoardPositionByXYZ)
        .Static("InitWebView", &S::InitWebView)
        .Static("WebViewAddUrlScheme", &S::WebViewAddUrlScheme)
        .Static("WebViewRemoveUrlScheme", &S::WebViewRemoveUrlScheme)
        .Static("ShowWebView", &S::ShowWebView)
        .Static("HideWebView", &S::HideWebView)
        .Static("RefreshWebView", &S::RefreshWebView)
        .Static("SetMaterialGray", &S::SetMaterialGray)
        .Static("EnableControl", &S::EnableControl)
        .Static("EnableSprite", &S::EnableSprite)
        .Static("SetUpJYNote", &S::SetUpJYNote)
        .Static("InitJYLongNote", &S::InitJYLongNote);
}

void InstallSceneHostBindings() {
    // A function-local static is initialised once, even with several threads calling, so the
    // lambda runs on the first call and later calls skip it.
    static const bool installed = [] {
        // EnableComponent is entered in the component registry under the same name as its script
        // class, so both sides know it by one name.
        engine::ComponentRegistry::Register<EnableComponent>("EnableComponent");
        LuaManager::Instance().AddEnvironmentSetup(&RegisterSceneHostApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
