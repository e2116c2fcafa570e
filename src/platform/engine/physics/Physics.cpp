/*
 * Screens the arguments of ray queries and passes them on to the shared PhysicsWorld, which owns
 * the colliders and does the work.
 */
#include "platform/engine/physics/Physics.h"

#include <cmath>

#include "platform/engine/physics/PhysicsWorld.h"

namespace engine {
namespace {

bool Usable(const Ray& ray, float maxDistance) {
    const Vector3& o = ray.origin;
    // The squared length limit turns away a zero direction, and its comparison is false for NaN.
    return std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z) && ray.direction.SqrMagnitude() > 0.5f &&
           maxDistance > 0;  // false for NaN too
}

}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit* hit, float maxDistance, unsigned layerMask, bool hitTriggers) {
    if (!Usable(ray, maxDistance)) return false;
    std::vector<RaycastHit> hits = PhysicsWorld::Instance().Raycast(Ray(ray.origin, ray.direction), maxDistance, layerMask, hitTriggers, true);
    if (hits.empty()) return false;
    // A nearest-only query returns at most one hit. `hit` is left untouched on a miss.
    if (hit) *hit = std::move(hits[0]);
    return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, unsigned layerMask, bool hitTriggers) {
    if (!Usable(ray, maxDistance)) return {};
    return PhysicsWorld::Instance().Raycast(Ray(ray.origin, ray.direction), maxDistance, layerMask, hitTriggers, false);
}

// Forced, because the stale flag follows changes to colliders and a moved transform need not set
// it.
void Physics::SyncTransforms() { PhysicsWorld::Instance().Sync(true); }

void Physics::Step() { PhysicsWorld::Instance().Step(); }

}  // namespace engine
