#pragma once
// Hears the trigger contacts of the colliders on its own scene object. A component that derives
// from it (and is an enabled behaviour, when it is one) is told, at each physics step:
//   OnTriggerEnter  a contact began: one of the two colliders is a trigger and they overlap;
//   OnTriggerStay   the contact goes on;
//   OnTriggerExit   it ended: they parted, or the other collider was disabled, deactivated or
//                   destroyed (then `other` is that collider, destroyed).
// At one step every exit is told first, then every enter, then every stay. `other` is the
// collider on the other object. Main thread.
#include <memory>

namespace engine {

class Component;

class TriggerReceiver {
public:
    virtual void OnTriggerEnter(const std::shared_ptr<Component>& other) = 0;
    virtual void OnTriggerStay(const std::shared_ptr<Component>& other) = 0;
    virtual void OnTriggerExit(const std::shared_ptr<Component>& other) = 0;

protected:
    ~TriggerReceiver() = default;
};

}  // namespace engine
