// LuaCallHostScene: what a target means, components by type name, activity, layers, colours,
// UI rectangles and animation clips.
#include "lua/LuaCallHostFunctionsScene.h"

#include <optional>
#include <typeinfo>
#include <stdexcept>

#include "lua/LuaBehaviour.h"
#include "lua/LuaCallHostFunctions.h"
#include "platform/engine/assets/AnimationClip.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/ComponentLookup.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/RectTransform.h"

namespace Zorv::Lua {
namespace {

// Turns what a script passes in into a live engine object, then runs the requested operation on
// it. ObjectOf is the common gate: TransformOf, RectOf and SceneObjectOnly build on it, while
// SetColor and the clip functions check their own argument. Type names pass through TypeOf, and an
// unresolved one ends in a null pointer or an empty list instead of an error. Bad targets and
// values end in Refuse, which throws and does not return, so the code after a failed check can
// rely on a valid object.
[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

// The live object a component sits on, or null.
engine::SceneObject* ComponentObject(const engine::Component& c) {
    // The shared pointer is released on return, so the raw pointer handed back is good only while
    // something else owns the object.
    const std::shared_ptr<engine::SceneObject> go = c.gameObject();
    return go && !go->IsDestroyed() ? go.get() : nullptr;
}

engine::RectTransform& RectOf(engine::Object* target, const char* function) {
    // A UI rectangle is itself the object's transform, so a cast of the transform is enough and no
    // component search is needed.
    auto* rect = dynamic_cast<engine::RectTransform*>(&LuaCallHostScene::TransformOf(target, function));
    if (rect == nullptr) Refuse(std::string(function) + ": the object has no UI rectangle");
    return *rect;
}

// Gives LuaBehaviour an owning pointer from a plain reference. The object must already be held by
// a shared pointer, otherwise shared_from_this throws.
std::shared_ptr<engine::SceneObject> Shared(engine::SceneObject& go) {
    return std::static_pointer_cast<engine::SceneObject>(go.shared_from_this());
}

// The engine type name a script's type name stands for, or nothing.
std::optional<std::string> TypeOf(const std::string& typeName) { return LuaCallHostFunctions::GetType(typeName); }

bool HasComponentNamed(const engine::SceneObject& go, std::string_view typeName) {
    const engine::ComponentMatcher match = engine::MatcherForTypeName(typeName);
    // An unknown type name gives a null matcher and counts as not present. Only the object itself
    // is searched, not its children.
    return match != nullptr && engine::FindComponents(&go, match, engine::LookupScope::Self, true, nullptr) != nullptr;
}

// Walks the tree depth first, calling itself for each child with the same layer numbers, so the
// names are looked up once in SetLayer and not per object.
void SetLayerBelow(engine::Transform& t, int layer, int roles, int roleEffect) {
    engine::SceneObject* go = t.gameObject().get();
    // Returning here also leaves out everything below this transform.
    if (go == nullptr) return;
    if (go->layer() != engine::Layers::IgnoreRaycast) {
        // The component search comes last so that it runs only for the roles layer. For example,
        // with roles 9 and roleEffect 10, a request for 9 puts a plain object on 9 and one with a
        // particle system on 10. A negative roleEffect turns the special case off, and the object
        // gets the plain layer.
        const bool effect = layer == roles && roleEffect >= 0 && HasComponentNamed(*go, "ParticleSystem");
        go->SetLayer(effect ? roleEffect : layer);
    }
    for (int i = 0; i < t.childCount(); ++i) {
        if (const std::shared_ptr<engine::Transform> child = t.GetChild(i)) SetLayerBelow(*child, layer, roles, roleEffect);
    }
}

}  // namespace

// ---- What a target means ----

engine::SceneObject& LuaCallHostScene::ObjectOf(engine::Object* target, const char* function) {
    // The null test must come before IsDestroyed, which needs an object to call.
    if (target == nullptr) Refuse(std::string(function) + ": the object is nil");
    if (target->IsDestroyed()) Refuse(std::string(function) + ": the object is destroyed");
    // Scene objects come first and are told by their exact type: this runs on every call.
    if (typeid(*target) == typeid(engine::SceneObject)) return static_cast<engine::SceneObject&>(*target);
    // Catches classes derived from SceneObject, which the exact type test above does not match.
    if (auto* go = dynamic_cast<engine::SceneObject*>(target)) return *go;
    if (auto* c = dynamic_cast<engine::Component*>(target)) {
        // A component whose object is gone is refused here; since Refuse throws, control never
        // falls through to the message below.
        if (engine::SceneObject* go = ComponentObject(*c)) return *go;
        Refuse(std::string(function) + ": the component's object is destroyed");
    }
    Refuse(std::string(function) + ": a scene object or a component expected, got " + target->name());
}

engine::Transform& LuaCallHostScene::TransformOf(engine::Object* target, const char* function) {
    engine::SceneObject& go = ObjectOf(target, function);
    // A transform of its own object (a UI rectangle is one): itself.
    return *go.transform();
}

// ---- Components by type name ----

LuaCallHostScene::ComponentPtr LuaCallHostScene::AddComponent(engine::Object* target, const std::string& typeName) {
    // The target is resolved before the type name, so a nil or destroyed target throws even when
    // the name is unknown. The other lookups by type name keep this order.
    engine::SceneObject& go = ObjectOf(target, "AddComponent");
    const std::optional<std::string> type = TypeOf(typeName);
    return type ? go.AddComponent(*type) : nullptr;
}

LuaCallHostScene::Components LuaCallHostScene::GetComponents(engine::Object* target, const std::string& typeName) {
    engine::SceneObject& go = ObjectOf(target, "GetComponents");
    const std::optional<std::string> type = TypeOf(typeName);
    return type ? go.GetComponents(*type) : Components{};
}

LuaCallHostScene::ComponentPtr LuaCallHostScene::GetComponentInChildren(engine::Object* target,
                                                                        const std::string& typeName) {
    engine::SceneObject& go = ObjectOf(target, "GetComponentInChildren");
    const std::optional<std::string> type = TypeOf(typeName);
    return type ? go.GetComponentInChildren(*type) : nullptr;
}

LuaCallHostScene::ComponentPtr LuaCallHostScene::GetComponentInParent(engine::Object* target,
                                                                      const std::string& typeName) {
    engine::SceneObject& go = ObjectOf(target, "GetComponentInParent");
    const std::optional<std::string> type = TypeOf(typeName);
    return type ? go.GetComponentInParent(*type) : nullptr;
}

LuaCallHostScene::Components LuaCallHostScene::GetComponentsInChildren(engine::Object* target,
                                                                       const std::string& typeName) {
    engine::SceneObject& go = ObjectOf(target, "GetComponentsInChildren");
    const std::optional<std::string> type = TypeOf(typeName);
    return type ? go.GetComponentsInChildren(*type, true) : Components{};
}

luabind::Table LuaCallHostScene::GetLuaComponent(engine::Object* target, const std::string& typeName) {
    // Accepts a component as well as a scene object, unlike the Add functions below, which go
    // through SceneObjectOnly.
    return LuaBehaviour::GetLuaComponent(Shared(ObjectOf(target, "GetLuaComponent")), typeName);
}

namespace {
engine::SceneObject& SceneObjectOnly(engine::Object* go, const char* function) {
    engine::SceneObject& object = LuaCallHostScene::ObjectOf(go, function);
    // ObjectOf returns the target itself for a scene object but the owner for a component, so a
    // different address means a component was passed.
    if (&object != go) Refuse(std::string(function) + ": a scene object expected, got a component");
    return object;
}
}  // namespace

luabind::Table LuaCallHostScene::AddLuaComponent(engine::Object* go, const std::string& typeName) {
    return LuaBehaviour::AddLuaComponent(Shared(SceneObjectOnly(go, "AddLuaComponent")), typeName);
}

luabind::Table LuaCallHostScene::AddDragableLuaComponent(engine::Object* go, const std::string& typeName) {
    return LuaBehaviour::AddDragableLuaComponent(Shared(SceneObjectOnly(go, "AddDragableLuaComponent")), typeName);
}

luabind::Table LuaCallHostScene::AddTriggerLuaComponent(engine::Object* go, const std::string& typeName) {
    return LuaBehaviour::AddTriggerLuaComponent(Shared(SceneObjectOnly(go, "AddTriggerLuaComponent")), typeName);
}

// ---- Activity, layers, colours, UI rectangles ----

void LuaCallHostScene::SetActive(engine::Object* target, bool active) { ObjectOf(target, "SetActive").SetActive(active); }

void LuaCallHostScene::ShowComponent(engine::Object* target, bool show) {
    engine::SceneObject& go = ObjectOf(target, "ShowComponent");
    // Compares the object's own flag, so an object that is hidden only by an inactive parent is
    // not touched when show is true.
    if (go.activeSelf() != show) go.SetActive(show);
}

void LuaCallHostScene::SetLayer(engine::Object* target, int layer) {
    engine::Transform& t = TransformOf(target, "SetLayer");
    // Valid layers run from 0 to kCount - 1. The check stands before the walk, so a bad number
    // changes no object in the tree.
    if (layer < 0 || layer >= engine::Layers::kCount) Refuse("SetLayer: no layer " + std::to_string(layer));
    // If "Roles" has no layer and the lookup gives a negative number, it can never equal the
    // checked layer, so the particle case stays off.
    SetLayerBelow(t, layer, engine::Layers::NameToLayer("Roles"), engine::Layers::NameToLayer("RoleEffect"));
}

void LuaCallHostScene::SetColor(engine::Object* graphic, float r, float g, float b, float a) {
    // The argument must be the graphic itself; a scene object that carries one is refused. The
    // cast of a null pointer gives null, so nil is caught by the same test.
    auto* ui = dynamic_cast<engine::Graphic*>(graphic);
    if (ui == nullptr || ui->IsDestroyed()) Refuse("SetColor: a UI graphic expected");
    ui->color = engine::Color(r, g, b, a);
}

void LuaCallHostScene::SetSizeDelta(engine::Object* transform, float x, float y) {
    // The setter reports a size it does not accept by returning false. Turning that into an
    // exception lets a NaN or infinite number from a script show up as an error at the call. The
    // two position setters below work the same way.
    if (!RectOf(transform, "SetSizeDelta").SetSizeDelta({x, y})) Refuse("SetSizeDelta: the size is not finite");
}

void LuaCallHostScene::SetAnchoredPosition(engine::Object* transform, float x, float y) {
    if (!RectOf(transform, "SetAnchoredPosition").SetAnchoredPosition({x, y}))
        Refuse("SetAnchoredPosition: the position is not finite");
}

void LuaCallHostScene::SetAnchoredPosition3D(engine::Object* transform, float x, float y, float z) {
    if (!RectOf(transform, "SetAnchoredPosition3D").SetAnchoredPosition3D({x, y, z}))
        Refuse("SetAnchoredPosition3D: the position is not finite");
}

// ---- Animation clips ----

namespace {
engine::AnimatorOverrideController& ControllerOf(engine::AnimatorOverrideController* controller, const char* function) {
    if (controller == nullptr || controller->IsDestroyed())
        Refuse(std::string(function) + ": an animation override controller expected");
    return *controller;
}
}  // namespace

std::shared_ptr<engine::AnimationClip> LuaCallHostScene::GetAnimationClip(engine::AnimatorOverrideController* controller,
                                                                          const std::string& name) {
    engine::AnimatorOverrideController& c = ControllerOf(controller, "GetAnimationClip");
    // The replacement is asked for first, so it wins over a base clip of the same name.
    if (auto replacement = c.GetOverride(name)) return replacement;
    if (const auto& base = c.runtimeAnimatorController()) {
        // Empty entries are skipped, and the first clip with the name wins. Names are compared
        // exactly.
        for (const auto& clip : base->animationClips())
            if (clip && clip->name() == name) return clip;
    }
    return nullptr;
}

void LuaCallHostScene::SetAnimationClip(engine::AnimatorOverrideController* controller, const std::string& name,
                                        const std::shared_ptr<engine::AnimationClip>& clip) {
    // The clip is handed on unchecked, null included; only the controller is tested.
    ControllerOf(controller, "SetAnimationClip").SetOverride(name, clip);
}

}  // namespace Zorv::Lua
