#pragma once
// The pointer of a headless client: one finger on the screen, pressed, moved and released by an
// input file (InputReplay.h) or by scripts, and delivered to the handlers of PointerHandlers.h.
//
// As a touch screen reports a finger:
//   Press    the object under the finger (PointerRaycast.h) is entered; its pointer-down handler
//            gets the press; the press belongs to that handler's object, or, without one, to the
//            click handler's object.
//   Move     enter and exit follow the object under the finger. Once the finger is dragThreshold
//            pixels from where it pressed, the drag handler's object (found at the press) gets
//            begin-drag, and from then on every move; if the press belonged to another object,
//            that object gets pointer-up now and no click follows.
//   Release  pointer-up to the press's object; a click to it when the click handler's object
//            under the finger is that same object; while dragging, a drop to the drop handler
//            under the finger and end-drag to the dragged object; then the finger exits.
// A press while pressed releases first where the finger was. Handlers may destroy objects: those
// are skipped from then on. Positions are screen pixels, (0, 0) at the bottom left.
// Main thread.
#include <memory>

#include "platform/engine/core/Vector.h"
#include "platform/engine/ui/PointerEventData.h"

namespace engine {

class SceneObject;

class PointerInput {
public:
    static PointerInput& Instance();

    // Pixels a pressed finger moves before it drags.
    float dragThreshold = 10.0f;

    void Press(const Vector2& screen);
    void Move(const Vector2& screen);
    void Release(const Vector2& screen);
    bool pressed() const { return pressed_; }
    Vector2 position() const { return position_; }
    // Forgets the finger without telling anyone (a new scene, a test's fresh start).
    void Reset();

private:
    PointerInput() = default;
    void Hover(const std::shared_ptr<SceneObject>& over);

    bool pressed_ = false;
    bool dragging_ = false;
    bool eligibleForClick_ = false;
    Vector2 position_;
    Vector2 pressPosition_;
    std::shared_ptr<PointerEventData> event_;
    std::weak_ptr<SceneObject> hovered_;
    std::weak_ptr<SceneObject> pressTarget_;
    std::weak_ptr<SceneObject> dragTarget_;
};

}  // namespace engine
