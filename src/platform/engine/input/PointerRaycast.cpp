/*
 * Tests the UI draw list against the point first and, only if no item there yields an object,
 * casts the main camera's ray into the physics scene.
 */
#include "platform/engine/input/PointerRaycast.h"

#include "platform/engine/camera/Camera.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/physics/RaycastHit.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/UiDrawList.h"

namespace engine {

PointerHit RaycastScreen(const Vector2& screenPoint) {
    // Screen-space UI lies in world coordinates that are the screen's pixels.
    const std::vector<UiDrawItem> items = CollectUiDrawList();
    // Walks backwards through the drawing order, so the topmost item is met first.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (!item->takesInput || !ItemContainsWorldPoint(*item, screenPoint)) continue;
        if (auto object = item->graphic->gameObject()) return {std::move(object), true};
    }
    const std::shared_ptr<Camera> camera = Camera::main();
    if (!camera) return {};
    const Ray ray = camera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
    RaycastHit hit;
    // A layer must be in both masks to be hit.
    const unsigned layers = camera->cullingMask & Physics::kDefaultRaycastLayers;
    // Nothing past the far clip plane counts.
    if (!Physics::Raycast(ray, &hit, camera->farClipPlane, layers)) return {};
    return {hit.gameObject(), false};
}

}  // namespace engine
