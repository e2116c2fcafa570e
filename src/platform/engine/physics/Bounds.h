#pragma once
// An axis-aligned box in world space, by its minimum and maximum corners. A default box is empty
// (min above max) and grows to hold what Encapsulate gives it.
#include <limits>

#include "platform/engine/core/Ray.h"
#include "platform/engine/core/Vector.h"

namespace engine {

struct Bounds {
    Vector3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    Vector3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                -std::numeric_limits<float>::max()};

    static Bounds FromCenterExtents(const Vector3& center, const Vector3& extents) {
        return {center - extents, center + extents};
    }
    bool empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 extents() const { return (max - min) * 0.5f; }
    void Encapsulate(const Bounds& other);
    void Encapsulate(const Vector3& point);
    bool Intersects(const Bounds& other) const;
    // Where the ray enters the box (0 when it starts inside), if it does within maxDistance.
    bool IntersectRay(const Ray& ray, float maxDistance, float* enter) const;
};

}  // namespace engine
