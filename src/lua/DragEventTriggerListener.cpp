/*
 * Finds or adds a scene object's drag listener and passes its events on. All four handlers go
 * through Relay, which drops the event when its delegate is empty and otherwise hands the delegate
 * this component's own scene object.
 */
#include "lua/DragEventTriggerListener.h"

#include "log/Debugger.h"
#include "lua/GuardedScriptCall.h"
#include "platform/engine/scene/SceneObject.h"

std::shared_ptr<DragEventTriggerListener> DragEventTriggerListener::Get(const std::shared_ptr<engine::SceneObject>& go) {
    if (!go || go->IsDestroyed()) {
        Debugger::LogError("DragEventTriggerListener.Get: no scene object");
        return nullptr;
    }
    if (auto listener = go->GetComponent<DragEventTriggerListener>()) return listener;
    return go->AddComponent<DragEventTriggerListener>();
}

void DragEventTriggerListener::Relay(const VoidDelegate& delegate, const Event& eventData) {
    if (!m_Enabled || !delegate) return;
    Zorv::Lua::RunGuarded("DragEventTriggerListener", [&] { delegate(gameObject(), eventData); });
}
