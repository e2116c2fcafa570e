#pragma once
// A collider's shape in world space, taken from its transform at one moment: an oriented box, a
// sphere or a capsule (a segment swept by a sphere). Ray casts and overlap tests work on shapes,
// so that a query sees every collider as it stood when the shapes were taken.
//
// A shape is empty when its size is zero, negative or not a number in any direction (also through
// a zero scale): an empty shape is never hit and overlaps nothing. The transform's scale is taken
// as lossyScale with its sign dropped; a sphere's radius and a capsule's radius grow with the
// largest scale across them.
#include "platform/engine/core/Ray.h"
#include "platform/engine/core/Vector.h"
#include "platform/engine/physics/Bounds.h"

namespace engine {

struct ColliderShape {
    enum class Kind { Box, Sphere, Capsule };

    Kind kind = Kind::Box;
    bool empty = true;
    // Box: the centre, the unit axes and the half sizes along them.
    Vector3 center;
    Vector3 axes[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};
    Vector3 halfSize;
    // Sphere: the centre (a == b); capsule: the ends of the core segment.
    Vector3 a, b;
    float radius = 0;
    Bounds bounds;  // empty for an empty shape

    static ColliderShape Box(const Vector3& center, const Vector3 axes[3], const Vector3& halfSize);
    static ColliderShape Sphere(const Vector3& center, float radius);
    static ColliderShape Capsule(const Vector3& a, const Vector3& b, float radius);

    // The first point where the ray meets the shape within maxDistance: its distance and the
    // outward surface normal there. A ray starting inside hits at distance 0, normal against it.
    bool Raycast(const Ray& ray, float maxDistance, float* distance, Vector3* normal) const;
    bool Overlaps(const ColliderShape& other) const;
    // The point of the shape nearest to p (p itself when inside).
    Vector3 ClosestPoint(const Vector3& p) const;
};

}  // namespace engine
