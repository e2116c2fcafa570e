#pragma once
// LuaTriggerBehaviour: a LuaBehaviour that also hands contacts to its script object.
//
// Trigger contacts (3D and 2D alike) call "OnTriggerEnter" / "OnTriggerStay" / "OnTriggerExit"
// with the script object and the other collider. Collision contacts call "OnCollisionEnter" /
// "OnCollisionStay" / "OnCollisionExit"; they are looked up too, so that a script that defines
// them is reached. The engine's physics step delivers trigger contacts through TriggerReceiver.
// Main thread only.
#include <memory>
#include <vector>

#include "lua/LuaBehaviour.h"
#include "platform/engine/physics/TriggerReceiver.h"

namespace engine {
class Component;
}

class LuaTriggerBehaviour : public LuaBehaviour, public engine::TriggerReceiver {
public:
    luabind::LuaBehaviourFunc1 luaOnTriggerEnter;
    luabind::LuaBehaviourFunc1 luaOnTriggerExit;
    luabind::LuaBehaviourFunc1 luaOnTriggerStay;
    luabind::LuaBehaviourFunc1 luaOnCollisionEnter;
    luabind::LuaBehaviourFunc1 luaOnCollisionExit;
    luabind::LuaBehaviourFunc1 luaOnCollisionStay;

    // `other`: the collider component met (for collisions, the other body's collider, which the
    // engine hands over as the contact's record).
    void OnTriggerEnter(const std::shared_ptr<engine::Component>& other) override;
    void OnTriggerStay(const std::shared_ptr<engine::Component>& other) override;
    void OnTriggerExit(const std::shared_ptr<engine::Component>& other) override;
    void OnCollisionEnter(const std::shared_ptr<engine::Component>& other);
    void OnCollisionStay(const std::shared_ptr<engine::Component>& other);
    void OnCollisionExit(const std::shared_ptr<engine::Component>& other);

protected:
    std::vector<Zorv::Lua::ScriptHandle> KindHandles() override;
};
