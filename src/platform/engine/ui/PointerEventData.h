#pragma once
// What UI event relays receive. One record per event; relays and scripts may keep it past the
// call, so the event system hands it out as a std::shared_ptr.
//
//   BaseEventData      every UI event (select, update-selected)
//   PointerEventData   pointer events: down, up, enter, exit, click, drags and drops
#include <functional>
#include <memory>

#include "platform/engine/core/Vector.h"

namespace engine {

class SceneObject;

struct BaseEventData {
    virtual ~BaseEventData() = default;
    // Set by a handler that consumed the event, so later handlers may skip it.
    bool used = false;
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

struct PointerEventData : BaseEventData {
    Vector2 position;  // screen position of the pointer
    Vector2 delta;     // movement since the previous event of this pointer
    PointerButton button = PointerButton::Left;
    // The object that received the press, and the one the pointer is over; weak: events do not
    // keep objects alive.
    std::weak_ptr<SceneObject> pointerPress;
    std::weak_ptr<SceneObject> pointerEnter;
    int clickCount = 0;
};

// What UI relays call with an event: the relay's scene object and the event (null for events
// that carry no data, such as a long press).
using VoidDelegate = std::function<void(const std::shared_ptr<SceneObject>& go, const std::shared_ptr<BaseEventData>& data)>;

}  // namespace engine
