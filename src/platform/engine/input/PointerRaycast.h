#pragma once
// What is under a point of the screen: the UI first, then the scene through the main camera.
//
// UI: the last item of the UI drawing order (UiDrawList.h) that takes input and contains the
// point, inside every clip above it; so the graphic drawn on top wins. Scene: when no UI item is
// hit, the main camera's ray through the point, against the colliders on the layers the camera
// shows (and not "Ignore Raycast"); the nearest collider's object. Screen points are pixels,
// (0, 0) at the bottom left. Main thread.
#include <memory>

#include "platform/engine/core/Vector.h"

namespace engine {

class SceneObject;

struct PointerHit {
    std::shared_ptr<SceneObject> object;  // null: nothing there
    bool ui = false;                      // hit in the UI, not through the camera
};

PointerHit RaycastScreen(const Vector2& screenPoint);

}  // namespace engine
