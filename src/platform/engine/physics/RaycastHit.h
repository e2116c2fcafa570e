#pragma once
// What a ray cast hit: the collider, the point, the outward normal there and how far along the ray.
#include <memory>

#include "platform/engine/core/Vector.h"

namespace engine {

class Collider;
class SceneObject;
class Transform;

struct RaycastHit {
    std::shared_ptr<Collider> collider;
    Vector3 point;
    Vector3 normal;
    float distance = 0;

    std::shared_ptr<Transform> transform() const;
    std::shared_ptr<SceneObject> gameObject() const;
};

}  // namespace engine
