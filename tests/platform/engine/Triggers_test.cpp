// Trigger contacts at the frame's physics step: enter, then stay on every frame the colliders
// overlap, then exit once they part, heard on both objects; the exit when a collider is disabled,
// deactivated or destroyed; no contact between two plain colliders, on one object, or with a
// collider without size; receivers that are disabled hear nothing.
#include <algorithm>
#include <utility>

#include "EngineTestSupport.h"
#include "platform/engine/physics/Collider.h"
#include "platform/engine/physics/TriggerReceiver.h"

using namespace engine;
using namespace enginetest;

namespace {

// Writes "<tag>:<Event>(<other object's name>)" into the test's log.
class Listener : public Behaviour, public TriggerReceiver {
public:
    Log* log = Probe::currentLog;
    std::string tag = Probe::nextTag;
    void OnTriggerEnter(const std::shared_ptr<Component>& other) override { Add("Enter", other); }
    void OnTriggerStay(const std::shared_ptr<Component>& other) override { Add("Stay", other); }
    void OnTriggerExit(const std::shared_ptr<Component>& other) override { Add("Exit", other); }

private:
    void Add(const char* event, const std::shared_ptr<Component>& other) {
        const bool gone = other && other->IsDestroyed();
        log->push_back(tag + ":" + event + "(" + (other ? (gone ? "destroyed" : other->name()) : "null") + ")");
    }
};

class TriggersTest : public EngineTest {
protected:
    std::shared_ptr<SphereCollider> Ball(const std::string& name, const Vector3& at, bool trigger) {
        auto o = SceneObject::Create(name);
        o->transform()->SetPosition(at);
        auto c = o->AddComponent<SphereCollider>();
        c->SetRadius(1);
        c->SetIsTrigger(trigger);
        Probe::nextTag = name;
        o->AddComponent<Listener>();
        return c;
    }
    Log Take() { return std::exchange(log, {}); }
};

TEST_F(TriggersTest, EnterStayExitAcrossFrames) {
    auto zone = Ball("zone", {0, 0, 0}, true);
    auto walker = Ball("walker", {5, 0, 0}, false);
    Frame();
    EXPECT_EQ(Take(), Log{});

    walker->transform()->SetPosition({1.5f, 0, 0});
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Enter(walker)", "walker:Enter(zone)"}));
    Frame();
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Stay(walker)", "walker:Stay(zone)", "zone:Stay(walker)", "walker:Stay(zone)"}));
    walker->transform()->SetPosition({3, 0, 0});
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Exit(walker)", "walker:Exit(zone)"}));
    Frame();
    EXPECT_EQ(Take(), Log{});

    // At one step exits come before enters: the walker leaves one zone as it enters the next.
    auto second = Ball("second", {4, 0, 0}, true);
    walker->transform()->SetPosition({1.5f, 0, 0});
    Frame();
    Take();
    walker->transform()->SetPosition({2.5f, 0, 0});  // out of zone, into second
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Exit(walker)", "walker:Exit(zone)", "walker:Enter(second)", "second:Enter(walker)"}));
}

TEST_F(TriggersTest, AColliderThatGoesAwayEndsItsContacts) {
    auto zone = Ball("zone", {0, 0, 0}, true);
    auto a = Ball("a", {1, 0, 0}, false);
    auto b = Ball("b", {-1, 0, 0}, false);
    auto c = Ball("c", {0, 1, 0}, false);
    Frame();
    EXPECT_EQ(Take().size(), 6u);  // three enters, each heard twice

    a->SetEnabled(false);          // its own receivers still listen
    b->gameObject()->SetActive(false);  // its receivers are asleep
    Object::Destroy(c->gameObject());   // gone at the end of this frame
    Frame();
    Log got = Take();
    std::erase_if(got, [](const std::string& e) { return e.find("Stay") != std::string::npos; });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Log{"a:Exit(zone)", "zone:Exit(a)", "zone:Exit(b)"}));
    // The destroyed one is named in the exit, at the step after it went.
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Exit(destroyed)"}));
    Frame();
    EXPECT_EQ(Take(), Log{});
}

TEST_F(TriggersTest, PairsThatNeverMeet) {
    Ball("plain1", {0, 0, 0}, false);
    Ball("plain2", {0.5f, 0, 0}, false);  // two plain colliders: a collision, not a trigger contact
    auto zone = Ball("zone", {20, 0, 0}, true);
    zone->gameObject()->AddComponent<BoxCollider>();  // a second collider on the same object
    auto flat = Ball("flat", {20.5f, 0, 0}, false);
    flat->SetRadius(0);
    Frame();
    EXPECT_EQ(Take(), Log{});

    // A disabled receiver hears nothing; the other side still does.
    flat->SetRadius(1);
    flat->gameObject()->GetComponent<Listener>()->SetEnabled(false);
    Frame();
    EXPECT_EQ(Take(), (Log{"zone:Enter(flat)"}));
}

}  // namespace
