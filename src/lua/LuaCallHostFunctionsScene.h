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
// LuaCallHostFunctionsNotes.cpp (the long-note layout), LuaCallHostFunctionsWorld.cpp (cameras,
// name boards, ray casts, spring bones, sprites, post-processing), LuaCallHostFunctionsWebView.cpp
// (the web view). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/luabind/Value.h"

namespace engine {
class AnimationClip;
class AnimatorOverrideController;
class Camera;
class Component;
class Graphic;
class Object;
class PostProcessEffectSettings;
class PostProcessProfile;
class SceneObject;
class SpringBone;
class Transform;
struct Ray;
struct RaycastHit;
struct WebViewMessage;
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

    // ---- Sprites, physics, spring bones, post-processing ----
    // The drawn size of a sliced or tiled sprite renderer.
    static void SetSize(engine::Object* sprite, float x, float y);
    // Whether the ray meets a collider within maxDistance (on the layers ray casts see by
    // default); the nearest hit in hitInfo.
    static bool Raycast(const engine::Ray& ray, std::optional<engine::RaycastHit>& hitInfo, float maxDistance);
    // The spring bones on the object and its active children.
    static std::vector<std::shared_ptr<engine::SpringBone>> GetSpringBones(engine::Object* target);
    // The profile's settings whose type is exactly typeName; nil when it has none.
    static std::shared_ptr<engine::PostProcessEffectSettings> GetSetting(engine::PostProcessProfile* profile,
                                                                         const std::string& typeName);

    // ---- Camera point conversions: the point in, the converted point out ----
    static void WorldToScreenPoint(engine::Camera* camera, float& x, float& y, float& z);
    static void WorldToViewportPoint(engine::Camera* camera, float& x, float& y, float& z);
    static void ScreenToWorldPoint(engine::Camera* camera, float& x, float& y, float& z);
    static void ScreenToViewportPoint(engine::Camera* camera, float& x, float& y, float& z);
    static void ViewportToWorldPoint(engine::Camera* camera, float& x, float& y, float& z);
    static void ViewportToScreenPoint(engine::Camera* camera, float& x, float& y, float& z);
    // A UI label over a 3D point: camera1 takes the point to the screen, camera2 puts the object
    // at that screen point (at camera1's distance).
    static void UpdateNameBoardPosition(engine::Object* go, float x, float y, float z, engine::Camera* camera1,
                                        engine::Camera* camera2);

    // ---- The embedded web view: false when the object has none, true otherwise ----
    using WebMessageHandler = std::function<void(const engine::WebViewMessage& message)>;
    // Activates the object; a transparent background, no back-button handling or zoom of its own;
    // the back key (4) asks to quit the game; every message the page sends through a registered
    // scheme reaches onMessageReceived (errors in it are logged).
    static bool InitWebView(engine::Object* go, WebMessageHandler onMessageReceived);
    static bool WebViewAddUrlScheme(engine::Object* go, const std::string& scheme);
    static bool WebViewRemoveUrlScheme(engine::Object* go, const std::string& scheme);
    // Activates the object, loads url and shows the view (no fade or slide, 0.4 s).
    static bool ShowWebView(engine::Object* go, const std::string& url);
    // Hides the view, clears its cache and cookies, deactivates the object.
    static bool HideWebView(engine::Object* go);
    // Clears the cache and cookies and loads the page again.
    static bool RefreshWebView(engine::Object* go);
    // What the back key in a web view does; the host object injects its quit question. Unset: the
    // key is only logged.
    static void SetQuitGame(std::function<void()> quit);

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
