/*
 * Listeners are told from a copy of the list, after the new value is stored, so one removed during
 * the round is still called in it.
 */
#include "platform/engine/ui/Toggle.h"

#include <algorithm>

namespace engine {

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    const auto listeners = listeners_;  // a listener may change the list
    for (const auto& [id, listener] : listeners)
        if (listener) listener(on);
}

int Toggle::AddListener(Listener listener) {
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void Toggle::RemoveListener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace engine
