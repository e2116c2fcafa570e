#pragma once
// LuaCallHostScene: the scene half of Zorv.Lua.LuaCallHostFunctions, the functions scripts call
// on scene objects, transforms and components (registered in bindings/SceneHostBindings.cpp
// under the same script class as LuaCallHostFunctions).
//
// Both forms in one: every `target` below is a scene object or any component (a component means
// its scene object, or its object's transform). A nil, destroyed or foreign target, or a
// component of the wrong kind where one kind is needed, throws std::invalid_argument before
// anything changes; the binding turns it into a script error that names the function. Type names
// go through LuaCallHostFunctions::GetType; a name that does not resolve gives nothing.
//
// Positions and rotations travel as plain numbers: getters return them as out values, setters
// take them as arguments, so no vector object is made per call.
//
// Sources: LuaCallHostFunctionsScene.cpp (targets, components by type name, activity, layers,
// colours, UI rectangles, animation clips), LuaCallHostFunctionsTransform.cpp (the 14 transform
// getters and setters), LuaCallHostFunctionsGray.cpp (the disabled look),
// LuaCallHostFunctionsNotes.cpp (the long-note layout). Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/luabind/Value.h"

namespace engine {
class AnimationClip;
class AnimatorOverrideController;
class Component;
class Graphic;
class Object;
class SceneObject;
class Transform;
}  // namespace engine

namespace Zorv::Lua {

class LuaCallHostScene {
public:
    LuaCallHostScene() = delete;

    using ComponentPtr = std::shared_ptr<engine::Component>;
    using Components = std::vector<ComponentPtr>;

    // ---- What a target means ----
    // The scene object of a target; throws for nil, destroyed or anything else.
    static engine::SceneObject& ObjectOf(engine::Object* target, const char* function);
    // The target's transform (a transform target is itself).
    static engine::Transform& TransformOf(engine::Object* target, const char* function);

    // ---- Components by type name ----
    static ComponentPtr AddComponent(engine::Object* target, const std::string& typeName);
    static Components GetComponents(engine::Object* target, const std::string& typeName);
    // On the object or its active children.
    static ComponentPtr GetComponentInChildren(engine::Object* target, const std::string& typeName);
    static ComponentPtr GetComponentInParent(engine::Object* target, const std::string& typeName);
    // On the object and all its children, inactive ones included.
    static Components GetComponentsInChildren(engine::Object* target, const std::string& typeName);
    // The script object of the first script-backed component whose class is typeName.
    static luabind::Table GetLuaComponent(engine::Object* target, const std::string& typeName);
    // Scene objects only: add the component, name its class, create and return its script object.
    static luabind::Table AddLuaComponent(engine::Object* go, const std::string& typeName);
    static luabind::Table AddDragableLuaComponent(engine::Object* go, const std::string& typeName);
    static luabind::Table AddTriggerLuaComponent(engine::Object* go, const std::string& typeName);

    // ---- Transforms ----
    static void GetPosition(engine::Object* target, float& x, float& y, float& z);
    static void SetPosition(engine::Object* target, float x, float y, float z);
    static void GetLocalPosition(engine::Object* target, float& x, float& y, float& z);
    static void SetLocalPosition(engine::Object* target, float x, float y, float z);
    static void GetLocalScale(engine::Object* target, float& x, float& y, float& z);
    static void SetLocalScale(engine::Object* target, float x, float y, float z);
    static void GetEulerAngles(engine::Object* target, float& x, float& y, float& z);
    static void SetEulerAngles(engine::Object* target, float x, float y, float z);
    static void GetLocalEulerAngles(engine::Object* target, float& x, float& y, float& z);
    static void SetLocalEulerAngles(engine::Object* target, float x, float y, float z);
    static void GetRotation(engine::Object* target, float& x, float& y, float& z, float& w);
    static void SetRotation(engine::Object* target, float x, float y, float z, float w);
    static void GetLocalRotation(engine::Object* target, float& x, float& y, float& z, float& w);
    static void SetLocalRotation(engine::Object* target, float x, float y, float z, float w);

    // ---- Activity, layers, colours, UI rectangles ----
    static void SetActive(engine::Object* target, bool active);
    // Only when the object's own flag differs from show.
    static void ShowComponent(engine::Object* target, bool show);
    // The object and every descendant: an object on "Ignore Raycast" keeps its layer (its children
    // are still visited); with "Roles", an object with a particle system gets "RoleEffect".
    static void SetLayer(engine::Object* target, int layer);
    static void SetColor(engine::Object* graphic, float r, float g, float b, float a);
    static void SetSizeDelta(engine::Object* transform, float x, float y);
    static void SetAnchoredPosition(engine::Object* transform, float x, float y);
    static void SetAnchoredPosition3D(engine::Object* transform, float x, float y, float z);

    // ---- Animation clips through an override controller ----
    // The replacement for the clip called name; the base clip itself when it has none; nil when
    // the base has no clip of that name.
    static std::shared_ptr<engine::AnimationClip> GetAnimationClip(engine::AnimatorOverrideController* controller,
                                                                   const std::string& name);
    static void SetAnimationClip(engine::AnimatorOverrideController* controller, const std::string& name,
                                 const std::shared_ptr<engine::AnimationClip>& clip);

    // ---- The disabled look ----
    static void SetMaterialGray(engine::Object* target);
    static void EnableControl(engine::Object* target, bool enable, bool enableEvent);
    static void EnableSprite(engine::Object* target, bool enable);

    // ---- Long notes of the six-lane layout ----
    static void SetUpJYNote(engine::Object* note, engine::Object* parent, float x, float y);
    static void InitJYLongNote(engine::Object* note, engine::Object* parent, int key, float x, float y, bool hasson,
                               bool hasfather, float length, int fatherkey);
};

}  // namespace Zorv::Lua
