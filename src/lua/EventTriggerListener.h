#pragma once
// EventTriggerListener: relays a UI object's pointer and selection events to host-side
// delegates, which scripts set, and reports long presses.
//
// A press starts a long-press timer (engine game time); the first frame in which the pointer is
// still down and more than durationThreshold seconds have passed calls onPressed once, with no
// event data. m_Enabled silences the event delegates only: a disabled listener still reports
// long presses, so a greyed-out control can explain itself on a long press. A click is reported
// after a long press too. A delegate that fails is logged; the relay goes on. Main thread only.
#include <memory>

#include "platform/engine/input/PointerHandlers.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/ui/PointerEventData.h"

namespace engine {
class SceneObject;
}

class EventTriggerListener : public engine::Behaviour,
                             public engine::PointerDownHandler,
                             public engine::PointerUpHandler,
                             public engine::PointerExitHandler,
                             public engine::PointerEnterHandler,
                             public engine::PointerClickHandler {
public:
    using VoidDelegate = engine::VoidDelegate;
    using Event = std::shared_ptr<engine::PointerEventData>;
    using BaseEvent = std::shared_ptr<engine::BaseEventData>;

    VoidDelegate onClick;
    VoidDelegate onDown;
    VoidDelegate onEnter;
    VoidDelegate onExit;
    VoidDelegate onUp;
    VoidDelegate onSelect;
    VoidDelegate onUpdateSelect;
    VoidDelegate onPressed;
    float durationThreshold = 0.4f;
    bool isPointerDown = false;
    bool longPressTriggered = false;
    float timePressStarted = 0;
    bool m_Enabled = true;

    // The object's listener, added when it has none; null (logged) for a missing or destroyed object.
    static std::shared_ptr<EventTriggerListener> Get(const std::shared_ptr<engine::SceneObject>& go);
    void Enable(bool enable) { m_Enabled = enable; }

    void OnPointerDown(const Event& eventData) override;
    void OnPointerUp(const Event& eventData) override;
    void OnPointerExit(const Event& eventData) override;
    void OnPointerEnter(const Event& eventData) override { Relay(onEnter, eventData); }
    void OnPointerClick(const Event& eventData) override { Relay(onClick, eventData); }
    void OnSelect(const BaseEvent& eventData) { Relay(onSelect, eventData); }
    void OnUpdateSelected(const BaseEvent& eventData) { Relay(onUpdateSelect, eventData); }

protected:
    void Update() override;

private:
    void Relay(const VoidDelegate& delegate, const BaseEvent& eventData);
    void Call(const VoidDelegate& delegate, const BaseEvent& eventData);
};
