/*
 * Turns pointer events into delegate calls and polls for long presses. OnPointerDown starts the
 * timing, OnPointerUp and OnPointerExit end it, and Update compares the elapsed time each frame.
 * Relay adds the m_Enabled test in front of Call, while Update uses Call directly.
 */
#include "lua/EventTriggerListener.h"

#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/core/Time.h"

std::shared_ptr<EventTriggerListener> EventTriggerListener::Get(const std::shared_ptr<engine::SceneObject>& go) {
    if (!go || go->IsDestroyed()) {
        Debugger::LogError("EventTriggerListener.Get: no scene object");
        return nullptr;
    }
    if (auto listener = go->GetComponent<EventTriggerListener>()) return listener;
    return go->AddComponent<EventTriggerListener>();
}

void EventTriggerListener::OnPointerDown(const Event& eventData) {
    timePressStarted = static_cast<float>(engine::Time::time());
    isPointerDown = true;
    longPressTriggered = false;
    Relay(onDown, eventData);
}

void EventTriggerListener::OnPointerUp(const Event& eventData) {
    isPointerDown = false;
    Relay(onUp, eventData);
}

void EventTriggerListener::OnPointerExit(const Event& eventData) {
    // Leaving the object ends the press for good: coming back does not set the flag again, only a
    // new press does.
    isPointerDown = false;
    Relay(onExit, eventData);
}

void EventTriggerListener::Update() {
    if (!isPointerDown || longPressTriggered || !onPressed) return;
    // With the default 0.4, a press begun at 10.0 does not fire at 10.39 but does at 10.42.
    if (static_cast<float>(engine::Time::time()) - timePressStarted > durationThreshold) {
        // Set before the call, so a failing delegate is not called again next frame.
        longPressTriggered = true;
        Call(onPressed, nullptr);
    }
}

void EventTriggerListener::Relay(const VoidDelegate& delegate, const BaseEvent& eventData) {
    if (m_Enabled) Call(delegate, eventData);
}

void EventTriggerListener::Call(const VoidDelegate& delegate, const BaseEvent& eventData) {
    if (delegate) Zorv::Lua::RunGuarded("EventTriggerListener", [&] { delegate(gameObject(), eventData); });
}
