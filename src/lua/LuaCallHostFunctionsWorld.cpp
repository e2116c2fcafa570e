// LuaCallHostScene: cameras and name boards, ray casts, spring bones, sprite sizes and
// post-processing settings.
#include <stdexcept>
#include <string>

#include "lua/LuaCallHostFunctionsScene.h"
#include "platform/engine/camera/Camera.h"
#include "platform/engine/core/Ray.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/physics/RaycastHit.h"
#include "platform/engine/physics/SpringBone.h"
#include "platform/engine/renderers/PostProcessProfile.h"
#include "platform/engine/renderers/SpriteRenderer.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace Zorv::Lua {
namespace {

// Builds messages such as "SetSize: a sprite renderer expected". Because it is marked noreturn,
// callers can use the checked pointer right after the test without a return of their own.
[[noreturn]] void Refuse(const char* function, const std::string& what) {
    throw std::invalid_argument(std::string(function) + ": " + what);
}

const engine::Camera& CameraOf(const engine::Camera* camera, const char* function) {
    if (camera == nullptr) Refuse(function, "the camera is nil");
    // The null test above must come first, as this line already calls into the camera. A camera
    // that has lost its game object is treated like a destroyed one. The reference returned is
    // only borrowed: it does not keep the camera alive.
    if (camera->IsDestroyed() || !camera->gameObject()) Refuse(function, "the camera is destroyed");
    return *camera;
}

using Conversion = engine::Vector3 (engine::Camera::*)(const engine::Vector3&) const;

// Shared body of the six conversions, which differ only in the member function they pass. The
// coordinates are both input and output: they are copied into the argument vector before the call
// and overwritten after it, so a refused camera leaves them untouched.
void Convert(const engine::Camera* camera, Conversion conversion, float& x, float& y, float& z, const char* function) {
    const engine::Vector3 p = (CameraOf(camera, function).*conversion)({x, y, z});
    x = p.x;
    y = p.y;
    z = p.z;
}

}  // namespace

void LuaCallHostScene::WorldToScreenPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::WorldToScreenPoint, x, y, z, "WorldToScreenPoint");
}
void LuaCallHostScene::WorldToViewportPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::WorldToViewportPoint, x, y, z, "WorldToViewportPoint");
}
void LuaCallHostScene::ScreenToWorldPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::ScreenToWorldPoint, x, y, z, "ScreenToWorldPoint");
}
void LuaCallHostScene::ScreenToViewportPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::ScreenToViewportPoint, x, y, z, "ScreenToViewportPoint");
}
void LuaCallHostScene::ViewportToWorldPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::ViewportToWorldPoint, x, y, z, "ViewportToWorldPoint");
}
void LuaCallHostScene::ViewportToScreenPoint(engine::Camera* camera, float& x, float& y, float& z) {
    Convert(camera, &engine::Camera::ViewportToScreenPoint, x, y, z, "ViewportToScreenPoint");
}

// Places an object so that camera2 shows it where camera1 shows the given world point. The point
// goes from world to screen through camera1, and that screen point goes back to world through
// camera2. All three screen components are passed on unchanged, the third included.
void LuaCallHostScene::UpdateNameBoardPosition(engine::Object* go, float x, float y, float z, engine::Camera* camera1,
                                               engine::Camera* camera2) {
    engine::Transform& t = TransformOf(go, "UpdateNameBoardPosition");
    // Both cameras are checked before the position is set, so a nil or destroyed one throws and
    // the object stays where it was.
    const engine::Camera& from = CameraOf(camera1, "UpdateNameBoardPosition");
    const engine::Camera& to = CameraOf(camera2, "UpdateNameBoardPosition");
    t.SetPosition(to.ScreenToWorldPoint(from.WorldToScreenPoint({x, y, z})));
}

bool LuaCallHostScene::Raycast(const engine::Ray& ray, std::optional<engine::RaycastHit>& hitInfo, float maxDistance) {
    engine::RaycastHit hit;
    const bool found = engine::Physics::Raycast(ray, &hit, maxDistance);
    // A miss clears hitInfo, so a hit left from an earlier cast cannot be mistaken for a new one.
    // The return value and the presence of a hit therefore always agree.
    hitInfo = found ? std::optional<engine::RaycastHit>(hit) : std::nullopt;
    return found;
}

// The list holds shared pointers, so the components' memory stays valid for as long as the caller
// keeps it.
std::vector<std::shared_ptr<engine::SpringBone>> LuaCallHostScene::GetSpringBones(engine::Object* target) {
    return ObjectOf(target, "GetSpringBones").GetComponentsInChildren<engine::SpringBone>(false);
}

void LuaCallHostScene::SetSize(engine::Object* sprite, float x, float y) {
    // A dynamic_cast of a null pointer gives null, so the single test below covers a nil argument
    // as well as an object of another type.
    auto* renderer = dynamic_cast<engine::SpriteRenderer*>(sprite);
    if (renderer == nullptr || renderer->IsDestroyed()) Refuse("SetSize", "a sprite renderer expected");
    renderer->size = {x, y};
}

std::shared_ptr<engine::PostProcessEffectSettings> LuaCallHostScene::GetSetting(engine::PostProcessProfile* profile,
                                                                                const std::string& typeName) {
    if (profile == nullptr || profile->IsDestroyed()) Refuse("GetSetting", "a post-processing profile expected");
    // Only the profile is checked; whatever the lookup gives for the type name, a null result
    // included, goes to the caller as it is.
    return profile->GetSetting(typeName);
}

}  // namespace Zorv::Lua
