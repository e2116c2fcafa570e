/*
 * Grows, overlaps and ray-tests axis-aligned boxes, with an empty box adding nothing and meeting
 * nothing.
 */
#include "platform/engine/physics/Bounds.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Bounds::Encapsulate(const Bounds& other) {
    // A default box's corners are the float extremes; taking them in would stretch this box over
    // the whole range.
    if (other.empty()) return;
    Encapsulate(other.min);
    Encapsulate(other.max);
}

void Bounds::Encapsulate(const Vector3& p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

// Comparisons are inclusive, so boxes that only touch intersect.
bool Bounds::Intersects(const Bounds& o) const {
    return !empty() && !o.empty() && min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y &&
           min.z <= o.max.z && o.min.z <= max.z;
}

// Clips the span from 0 to maxDistance against each axis's two planes; the ray hits if a span,
// even a single point, remains. Writes enter only on a hit.
bool Bounds::IntersectRay(const Ray& ray, float maxDistance, float* enter) const {
    if (empty()) return false;
    float t0 = 0, t1 = maxDistance;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        const float inv = 1.0f / d[i];
        float n = (lo[i] - o[i]) * inv, f = (hi[i] - o[i]) * inv;
        // Going backwards meets the high plane first: from 6 along -1, a box from 2 to 4 gives 4,
        // then 2.
        if (n > f) std::swap(n, f);
        t0 = std::max(t0, n);
        t1 = std::min(t1, f);
        if (t0 > t1) return false;
    }
    if (enter) *enter = t0;
    return true;
}

}  // namespace engine
