#pragma once
// Physics queries and the trigger step.
//
// Queries see the colliders as they stood at the last synchronisation: at every frame's physics
// step (after the fixed steps, before Update), whenever a collider is added, destroyed, enabled,
// disabled, resized, or its object changes activity, and on SyncTransforms(). A transform moved
// since then is seen from the next of these on, as in the engine's own physics. The colliders
// are held in a bounding-volume tree, so that a ray visits only the colliders near it.
//
// Layer masks have one bit per layer (Layers.h); the default mask leaves out "Ignore Raycast".
// Main thread.
#include <limits>
#include <memory>
#include <vector>

#include "platform/engine/core/Layers.h"
#include "platform/engine/core/Ray.h"
#include "platform/engine/physics/RaycastHit.h"

namespace engine {

class Physics {
public:
    Physics() = delete;

    static constexpr unsigned kDefaultRaycastLayers = ~(1u << Layers::IgnoreRaycast);
    static constexpr unsigned kAllLayers = ~0u;
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // The nearest collider the ray meets within maxDistance on a layer of the mask, its hit in
    // `hit` (when given). False on a scene without colliders, for a ray without direction, a
    // distance that is not positive or not a number.
    static bool Raycast(const Ray& ray, RaycastHit* hit, float maxDistance = kInfinity,
                        unsigned layerMask = kDefaultRaycastLayers, bool hitTriggers = true);
    // Every collider the ray meets, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                              unsigned layerMask = kDefaultRaycastLayers, bool hitTriggers = true);
    // Takes every collider's shape from its transform now.
    static void SyncTransforms();
    // The physics step of one frame: synchronise, then tell trigger receivers about the contacts
    // that began (enter), go on (stay) and ended (exit) since the previous step. The frame loop
    // runs it; a host that drives frames itself may call it.
    static void Step();
};

}  // namespace engine
