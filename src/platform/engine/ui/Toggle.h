#pragma once
// Toggle: an on/off control. Setting isOn to a new value tells every value-changed listener, in
// the order they were added; setting the value it has tells nobody. Listeners may add or remove
// listeners while they are told (those take effect from the next change). Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene/Behaviour.h"

namespace engine {

class Toggle : public Behaviour {
public:
    using Listener = std::function<void(bool isOn)>;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    // A number to remove the listener with.
    int AddListener(Listener listener);
    void RemoveListener(int id);
    void RemoveAllListeners() { listeners_.clear(); }

private:
    bool isOn_ = true;
    int nextId_ = 1;
    std::vector<std::pair<int, Listener>> listeners_;
};

// InputField: a field the player types into; the headless engine keeps its text.
class InputField : public Behaviour {
public:
    std::string text;
};

}  // namespace engine
