/*
 * Both accessors go through the collider that was hit; a hit with no collider yields null from
 * either, so callers must check the result.
 */
#include "platform/engine/physics/RaycastHit.h"

#include "platform/engine/physics/Collider.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

std::shared_ptr<Transform> RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }

std::shared_ptr<SceneObject> RaycastHit::gameObject() const { return collider ? collider->gameObject() : nullptr; }

}  // namespace engine
