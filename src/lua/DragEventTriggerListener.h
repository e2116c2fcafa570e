#pragma once
// DragEventTriggerListener: relays a UI object's drag events (begin, drag, end, drop) to
// host-side delegates, which scripts set. While m_Enabled is false every event is swallowed.
// A delegate that fails is logged; the relay goes on. Main thread only.
#include <memory>

#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/PointerEventData.h"

namespace engine {
class SceneObject;
}

class DragEventTriggerListener : public engine::Behaviour,
                                 public engine::BeginDragHandler,
                                 public engine::DragHandler,
                                 public engine::EndDragHandler,
                                 public engine::DropHandler {
public:
    using VoidDelegate = engine::VoidDelegate;
    using Event = std::shared_ptr<engine::PointerEventData>;

    VoidDelegate onBeginDrag;
    VoidDelegate onDrag;
    VoidDelegate onEndDrag;
    VoidDelegate onDrop;
    bool m_Enabled = true;

    // The object's listener, added when it has none; null (logged) for a missing or destroyed object.
    static std::shared_ptr<DragEventTriggerListener> Get(const std::shared_ptr<engine::SceneObject>& go);
    void Enable(bool enable) { m_Enabled = enable; }

    void OnBeginDrag(const Event& eventData) override { Relay(onBeginDrag, eventData); }
    void OnDrag(const Event& eventData) override { Relay(onDrag, eventData); }
    void OnEndDrag(const Event& eventData) override { Relay(onEndDrag, eventData); }
    void OnDrop(const Event& eventData) override { Relay(onDrop, eventData); }

private:
    void Relay(const VoidDelegate& delegate, const Event& eventData);
};
