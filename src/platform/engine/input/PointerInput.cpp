/*
 * Follows one pointer and delivers each step to components found by climbing from the object under
 * it towards the root. Press chooses the press target and the drag target, Move updates the hover
 * and may start a drag, and Release finishes both and clears them. Between calls the objects are
 * held by weak pointers, so the pointer does not keep them alive. The state is updated around
 * calls into handlers, which may themselves call back into the pointer, so the order of the steps
 * matters.
 */
#include "platform/engine/input/PointerInput.h"

#include <vector>

#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/input/PointerRaycast.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

// A component listens while it is enabled on an active object (a plain component: on an active
// object).
bool Listening(const Component& component) {
    if (component.IsDestroyed()) return false;
    // A Behaviour answers for both its own enabled state and its object's; other components fall
    // through to the object alone.
    if (const auto* behaviour = dynamic_cast<const Behaviour*>(&component)) return behaviour->isActiveAndEnabled();
    const auto object = component.gameObject();
    return object && object->activeInHierarchy();
}

// The cast goes sideways, from Component to an interface it does not derive from, which works
// because both classes are polymorphic.
template <class H>
bool HasHandler(const SceneObject& object) {
    for (const auto& component : object.components())
        if (dynamic_cast<H*>(component.get()) && Listening(*component)) return true;
    return false;
}

// Null at the root, which is what ends the climbs in HandlerObject and Chain.
std::shared_ptr<SceneObject> Parent(const SceneObject& object) {
    const auto transform = object.transform();
    const auto parent = transform ? transform->parent() : nullptr;
    return parent ? parent->gameObject() : nullptr;
}

// The nearest object at or above `from` with a listening H.
template <class H>
std::shared_ptr<SceneObject> HandlerObject(std::shared_ptr<SceneObject> from) {
    for (auto object = std::move(from); object; object = Parent(*object))
        if (!object->IsDestroyed() && HasHandler<H>(*object)) return object;
    return nullptr;
}

// Calls every listening H on the object; a handler may destroy or add components meanwhile, so
// the list is copied first and each component checked again before its call.
template <class H, class Call>
bool Execute(const std::shared_ptr<SceneObject>& object, Call&& call) {
    // Null is accepted so that callers can pass the result of a lock or a search directly.
    if (!object || object->IsDestroyed()) return false;
    const std::vector<std::shared_ptr<Component>> components = object->components();
    bool handled = false;
    for (const auto& component : components) {
        auto* handler = dynamic_cast<H*>(component.get());
        if (!handler || !Listening(*component)) continue;
        call(*handler);
        handled = true;
    }
    return handled;
}

// Runs from the object itself up to the root; null gives an empty chain. The shared pointers keep
// the objects in memory while handlers run.
std::vector<std::shared_ptr<SceneObject>> Chain(std::shared_ptr<SceneObject> from) {
    std::vector<std::shared_ptr<SceneObject>> chain;
    for (auto object = std::move(from); object; object = Parent(*object)) chain.push_back(object);
    return chain;
}

bool Contains(const std::vector<std::shared_ptr<SceneObject>>& chain, const SceneObject* object) {
    for (const auto& o : chain)
        if (o.get() == object) return true;
    return false;
}

}  // namespace

PointerInput& PointerInput::Instance() {
    static PointerInput input;
    return input;
}

void PointerInput::Reset() {
    pressed_ = false;
    dragging_ = false;
    eligibleForClick_ = false;
    event_.reset();
    hovered_.reset();
    pressTarget_.reset();
    dragTarget_.reset();
}

// Exit for the objects the pointer left, nearest first; enter for those it came to, outermost
// first. Objects above both stay entered.
void PointerInput::Hover(const std::shared_ptr<SceneObject>& over) {
    const auto before = hovered_.lock();
    if (before == over) return;
    // Both chains are taken before any handler runs, so a handler that moves objects in the tree
    // does not change who is told. Going from Panel/A to Panel/B, A exits and B enters, while
    // Panel hears nothing.
    const auto oldChain = Chain(before);
    const auto newChain = Chain(over);
    hovered_ = over;
    if (event_) event_->pointerEnter = over;
    for (const auto& object : oldChain) {
        // Everything above the first shared object is shared as well, so the exits can stop here.
        if (Contains(newChain, object.get())) break;
        Execute<PointerExitHandler>(object, [this](PointerExitHandler& h) { h.OnPointerExit(event_); });
    }
    for (auto object = newChain.rbegin(); object != newChain.rend(); ++object) {
        if (Contains(oldChain, object->get())) continue;
        Execute<PointerEnterHandler>(*object, [this](PointerEnterHandler& h) { h.OnPointerEnter(event_); });
    }
}

void PointerInput::Press(const Vector2& screen) {
    if (pressed_) Release(position_);
    // A fresh record for each press, so a handler that kept an earlier one does not see it change
    // under a new press.
    event_ = std::make_shared<PointerEventData>();
    event_->position = screen;
    pressed_ = true;
    dragging_ = false;
    eligibleForClick_ = true;
    position_ = pressPosition_ = screen;
    const std::shared_ptr<SceneObject> hit = RaycastScreen(screen).object;
    Hover(hit);

    std::shared_ptr<SceneObject> target = HandlerObject<PointerDownHandler>(hit);
    if (target) {
        Execute<PointerDownHandler>(target, [this](PointerDownHandler& h) { h.OnPointerDown(event_); });
    } else {
        // An object that handles only clicks still has to own the press, or Release would have no
        // target to click.
        target = HandlerObject<PointerClickHandler>(hit);
    }
    pressTarget_ = target;
    event_->pointerPress = target;
    // Fixed at the press, so a drag goes on after the finger leaves the object. It can differ from
    // the press target, as with a button inside a draggable list.
    dragTarget_ = HandlerObject<DragHandler>(hit);
}

void PointerInput::Move(const Vector2& screen) {
    // Hovering without a press also calls handlers, and they need a record.
    if (!event_) event_ = std::make_shared<PointerEventData>();
    event_->delta = screen - position_;
    event_->position = screen;
    position_ = screen;
    Hover(RaycastScreen(screen).object);
    if (!pressed_) return;
    const auto dragged = dragTarget_.lock();
    // With nothing to drag, the press stays eligible for a click however far the finger travels.
    if (!dragged) return;
    // Measured straight from the press point, not along the path: 6 pixels across and 8 up make
    // 10, which starts a drag at the default threshold.
    if (!dragging_ && (screen - pressPosition_).Magnitude() >= dragThreshold) {
        dragging_ = true;
        Execute<BeginDragHandler>(dragged, [this](BeginDragHandler& h) { h.OnBeginDrag(event_); });
        const auto pressedObject = pressTarget_.lock();
        // Once a surrounding object takes over the drag, the pressed one is let go and loses its
        // click. If they are the same object it keeps the press and can still be clicked at the
        // release.
        if (pressedObject && pressedObject != dragged) {
            Execute<PointerUpHandler>(pressedObject, [this](PointerUpHandler& h) { h.OnPointerUp(event_); });
            eligibleForClick_ = false;
            pressTarget_.reset();
            event_->pointerPress.reset();
        }
    }
    // The move that starts the drag also sends this, right after begin-drag.
    if (dragging_) Execute<DragHandler>(dragged, [this](DragHandler& h) { h.OnDrag(event_); });
}

void PointerInput::Release(const Vector2& screen) {
    if (!pressed_) return;
    // Releasing elsewhere counts as a move first, so a press followed directly by a distant
    // release can still begin a drag, which then ends below.
    if (screen != position_) Move(screen);
    const auto event = event_;  // handlers may press again; this release keeps its own record
    // Cleared before the handlers run, so a handler that calls Press or Release does not release
    // this press again.
    pressed_ = false;
    const std::shared_ptr<SceneObject> over = RaycastScreen(screen).object;
    const auto pressedObject = pressTarget_.lock();
    Execute<PointerUpHandler>(pressedObject, [&event](PointerUpHandler& h) { h.OnPointerUp(event); });
    if (eligibleForClick_ && pressedObject && HandlerObject<PointerClickHandler>(over) == pressedObject) {
        event->clickCount = 1;
        Execute<PointerClickHandler>(pressedObject, [&event](PointerClickHandler& h) { h.OnPointerClick(event); });
    }
    if (dragging_) {
        // The drop comes before end-drag, so the receiving object hears of it while the drag is
        // still open.
        Execute<DropHandler>(HandlerObject<DropHandler>(over), [&event](DropHandler& h) { h.OnDrop(event); });
        Execute<EndDragHandler>(dragTarget_.lock(), [&event](EndDragHandler& h) { h.OnEndDrag(event); });
    }
    dragging_ = false;
    eligibleForClick_ = false;
    pressTarget_.reset();
    dragTarget_.reset();
    event->pointerPress.reset();
    // An empty new chain makes every object still entered exit.
    Hover(nullptr);
}

}  // namespace engine
