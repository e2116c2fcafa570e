#pragma once
// A half-line: an origin and a unit direction. A zero direction stays zero (a ray that goes nowhere).
#include "platform/engine/core/Vector.h"

namespace engine {

struct Ray {
    Vector3 origin;
    Vector3 direction;  // unit length, or zero

    constexpr Ray() = default;
    Ray(const Vector3& origin_, const Vector3& direction_) : origin(origin_), direction(direction_.Normalized()) {}

    // The point `distance` along the ray.
    constexpr Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
