// Trigger contacts found by the engine's physics step reach the script object of a
// LuaTriggerBehaviour: enter, stay while the colliders overlap, exit once they part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LuaBehaviourTestSupport.h"
#include "lua/LuaTriggerBehaviour.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/scene/Transform.h"

namespace {

using Strings = std::vector<std::string>;

class TriggerContactsTest : public luatest::BehaviourClient {
protected:
    // The first word of each contact note: "Contacts:OnTriggerEnter" and so on.
    static Strings Events() {
        Strings out;
        for (const std::string& n : NotesOf("Contacts:")) out.push_back(n.substr(0, n.find(' ')));
        return out;
    }
};

TEST_F(TriggerContactsTest, ThePhysicsStepTellsTheScript) {
    StartScripts(R"(
        Contacts.OnTriggerEnter = function(self, other) note("Contacts:OnTriggerEnter", other ~= nil) end)");
    auto zone = Object("Zone");
    zone->AddComponent<engine::SphereCollider>()->SetIsTrigger(true);
    auto contacts = zone->AddComponent<LuaTriggerBehaviour>();
    contacts->luaClassName = "Contacts";
    contacts->InitLua();
    luatest::Notes().clear();
    auto walker = Object("Walker");
    walker->transform()->SetPosition({5, 0, 0});
    walker->AddComponent<engine::BoxCollider>();
    Frame();
    EXPECT_EQ(Events(), Strings{});

    walker->transform()->SetPosition({0.5f, 0, 0});
    Frame();
    Frame();
    walker->transform()->SetPosition({5, 0, 0});
    Frame();
    EXPECT_EQ(Events(), (Strings{"Contacts:OnTriggerEnter", "Contacts:OnTriggerStay", "Contacts:OnTriggerExit"}));
    // The other collider travels with the event.
    EXPECT_EQ(NotesOf("Contacts:OnTriggerEnter"), Strings{"Contacts:OnTriggerEnter true"});
}

}  // namespace
