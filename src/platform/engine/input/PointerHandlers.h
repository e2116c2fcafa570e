#pragma once
// What a component implements to hear the pointer. The pointer input (PointerInput.h) finds, for
// each event, the nearest object at or above the one under the pointer that has an enabled
// component implementing the event's handler, and calls every such component on that object.
//
// One PointerEventData record follows a pointer from its press to its release: handlers may keep
// it, and see its position and delta change. Main thread.
#include <memory>

#include "platform/engine/ui/PointerEventData.h"

namespace engine {

using PointerEvent = std::shared_ptr<PointerEventData>;

class PointerEnterHandler {
public:
    virtual ~PointerEnterHandler() = default;
    virtual void OnPointerEnter(const PointerEvent& eventData) = 0;
};

class PointerExitHandler {
public:
    virtual ~PointerExitHandler() = default;
    virtual void OnPointerExit(const PointerEvent& eventData) = 0;
};

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEvent& eventData) = 0;
};

class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEvent& eventData) = 0;
};

class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEvent& eventData) = 0;
};

class BeginDragHandler {
public:
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(const PointerEvent& eventData) = 0;
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void OnDrag(const PointerEvent& eventData) = 0;
};

class EndDragHandler {
public:
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(const PointerEvent& eventData) = 0;
};

class DropHandler {
public:
    virtual ~DropHandler() = default;
    virtual void OnDrop(const PointerEvent& eventData) = 0;
};

}  // namespace engine
