/*
 * Turns an object each frame using two weakly held transforms. When either one is gone, LateUpdate
 * spends that frame on a new search and turning resumes on a later one.
 */
#include "effects/visual/Billboard.h"

#include "platform/engine/camera/Camera.h"
#include "platform/engine/scene/SceneObject.h"

namespace effects {

void billboard::FindTransforms() {
    transformCached = transform();
    const auto camera = engine::SceneObject::Find(engine::Camera::kMainCameraName);
    cameraTransformCached = camera ? camera->transform() : nullptr;
}

void billboard::Start() { FindTransforms(); }

void billboard::LateUpdate() {
    const auto own = transformCached.lock();
    const auto camera = cameraTransformCached.lock();
    if (engine::IsNullOrDestroyed(own) || engine::IsNullOrDestroyed(camera)) {
        FindTransforms();
        return;
    }
    // The target differs from the object's own position only by the reversed forward vector, so
    // the facing depends on the camera's direction, not on where it stands.
    own->LookAt(own->position() - camera->forward(), engine::Vector3::up());
}

}  // namespace effects
