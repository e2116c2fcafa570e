// The life cycle of behaviours as the frame loop drives it, case by case.
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "EngineTestSupport.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/Time.h"

using namespace engine;
using namespace enginetest;

namespace {

// Adds a second probe "B" from its first Update.
class Spawner : public Probe {
protected:
    // The flag limits this to one spawn. The tag has to be set before AddComponent, because on an
    // active object the new probe wakes, and logs under that tag, inside the call.
    void Update() override {
        Probe::Update();
        if (!spawned_) {
            spawned_ = true;
            Probe::nextTag = "B";
            gameObject()->AddComponent<Probe>();
        }
    }

private:
    bool spawned_ = false;
};

// A script receives a function that runs one frame and the log itself, so that it can write
// markers such as "activate" between the callbacks. The expected list is the whole log, so an
// extra or missing callback fails the case too.
struct LifeCase {
    const char* name;
    std::function<void(std::function<void()> frame, Log& log)> script;
    Log expected;
};

class LifeCycleTest : public EngineTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(LifeCycleTest, EventsInOrder) {
    const LifeCase& c = GetParam();
    // Frames of zero length owe no fixed steps, which keeps FixedUpdate out of the expected lists.
    c.script([] { FrameLoop::Instance().RunFrame(0); }, log);
    EXPECT_EQ(log, c.expected);
}

// Names the next probe and adds it. On an active object its Awake and OnEnable are already logged
// when this returns.
std::shared_ptr<Probe> Add(const std::shared_ptr<SceneObject>& obj, const std::string& tag) {
    Probe::nextTag = tag;
    return obj->AddComponent<Probe>();
}

const LifeCase kCases[] = {
    {"AddedToActiveObject",
     [](auto frame, Log&) {
         Add(SceneObject::Create("a"), "P");
         frame();
         // The second frame shows that Start runs once, before the first Update, and is not
         // repeated.
         frame();
     },
     {"P:Awake", "P:OnEnable", "P:Start", "P:Update", "P:LateUpdate", "P:Update", "P:LateUpdate"}},
    {"AddedToInactiveObjectThenActivated",
     [](auto frame, Log& log) {
         auto obj = SceneObject::Create("a");
         // Deactivating before the probe is added holds back Awake as well as OnEnable; both come
         // only after the marker, inside SetActive(true).
         obj->SetActive(false);
         Add(obj, "P");
         frame();
         log.push_back("activate");
         obj->SetActive(true);
         frame();
     },
     {"activate", "P:Awake", "P:OnEnable", "P:Start", "P:Update", "P:LateUpdate"}},
    {"ActivatedThroughParent",
     [](auto frame, Log& log) {
         auto parent = SceneObject::Create("parent");
         parent->SetActive(false);
         auto child = Child(parent, "child");
         // The child's probe is added first, yet the parent's callbacks come first: activation and
         // deactivation walk the tree from the top, not in the order of adding.
         Add(child, "C");
         Add(parent, "P");
         frame();
         log.push_back("activate");
         parent->SetActive(true);
         log.push_back("deactivate");
         parent->SetActive(false);
     },
     {"activate", "P:Awake", "P:OnEnable", "C:Awake", "C:OnEnable", "deactivate", "P:OnDisable", "C:OnDisable"}},
    {"DisabledBeforeFirstFrameStartsWhenEnabled",
     [](auto frame, Log& log) {
         auto p = Add(SceneObject::Create("a"), "P");
         // Awake and OnEnable have run inside Add by now, so this logs OnDisable. Start is still
         // owed, and the frame below does not run it; it comes in the first frame after enabling.
         p->SetEnabled(false);
         frame();
         log.push_back("enable");
         p->SetEnabled(true);
         frame();
     },
     {"P:Awake", "P:OnEnable", "P:OnDisable", "enable", "P:OnEnable", "P:Start", "P:Update", "P:LateUpdate"}},
    {"DisableAndEnableAfterStart",
     [](auto frame, Log& log) {
         auto p = Add(SceneObject::Create("a"), "P");
         frame();
         p->SetEnabled(false);
         frame();
         log.push_back("enable");
         // Enabling again repeats OnEnable but not Start, which has already run.
         p->SetEnabled(true);
         frame();
     },
     {"P:Awake", "P:OnEnable", "P:Start", "P:Update", "P:LateUpdate", "P:OnDisable", "enable", "P:OnEnable",
      "P:Update", "P:LateUpdate"}},
    {"DestroyedAtEndOfFrame",
     [](auto frame, Log& log) {
         auto p = Add(SceneObject::Create("a"), "P");
         frame();
         // Destroy only marks the probe. It still gets Update and LateUpdate in the next frame,
         // and OnDisable and OnDestroy follow at the end of that frame. The last frame of the
         // script must add nothing to the log.
         Object::Destroy(p);
         EXPECT_FALSE(p->IsDestroyed());
         EXPECT_TRUE(p->IsDestroyPending());
         log.push_back("frame");
         frame();
         EXPECT_TRUE(p->IsDestroyed());
         EXPECT_TRUE(IsNullOrDestroyed(p));
         EXPECT_EQ(p->gameObject(), nullptr);
         frame();
     },
     {"P:Awake", "P:OnEnable", "P:Start", "P:Update", "P:LateUpdate", "frame", "P:Update", "P:LateUpdate",
      "P:OnDisable", "P:OnDestroy"}},
    {"DestroyingAnObjectDisablesTheWholeTreeFirst",
     [](auto frame, Log& log) {
         auto parent = SceneObject::Create("parent");
         Add(parent, "P");
         auto child = Child(parent, "child");
         Add(child, "C");
         // Drops the waking events so that only the teardown is compared. OnDisable reaches parent
         // and child before either gets OnDestroy, so no OnDestroy runs while a part of the tree
         // is still enabled.
         log.clear();
         Object::DestroyImmediate(parent);
         EXPECT_TRUE(parent->IsDestroyed());
         EXPECT_TRUE(child->IsDestroyed());
         EXPECT_TRUE(child->transform()->IsDestroyed());
         EXPECT_EQ(parent->name(), "parent");  // still safe to hold and read
         EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
         frame();
     },
     {"P:OnDisable", "C:OnDisable", "P:OnDestroy", "C:OnDestroy"}},
    {"NeverActivatedGetsNoCallbacks",
     [](auto frame, Log&) {
         auto obj = SceneObject::Create("a");
         obj->SetActive(false);
         Add(obj, "P");
         // A probe that never woke gets no OnDestroy either, hence the empty expected list.
         Object::Destroy(obj);
         frame();
     },
     {}},
    {"AddedDuringUpdateStartsNextFrame",
     [](auto frame, Log&) {
         Probe::nextTag = "A";
         // The spawner adds B in the middle of its first Update. B wakes at once but misses that
         // frame's LateUpdate too, and begins with Start in the second frame.
         SceneObject::Create("a")->AddComponent<Spawner>();
         frame();
         frame();
     },
     {"A:Awake", "A:OnEnable", "A:Start", "A:Update", "B:Awake", "B:OnEnable", "A:LateUpdate", "B:Start", "A:Update",
      "B:Update", "A:LateUpdate", "B:LateUpdate"}},
};

// The case name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, LifeCycleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LifeCase>& c) { return std::string(c.param.name); });

// A behaviour whose Awake deactivates its object must not be enabled afterwards, and one that
// throws must not stop the others.
class Deactivator : public Probe {
protected:
    void Awake() override {
        Probe::Awake();
        gameObject()->SetActive(false);
    }
};
class Thrower : public Probe {
protected:
    // Does not call Probe::Update, so the log has no "T:Update" even though the loop did call it.
    // The proof that the frame went on is the other probe's Update and LateUpdate.
    void Update() override { throw std::runtime_error("boom"); }
};

TEST_F(EngineTest, CallbacksThatChangeStateOrThrow) {
    Probe::nextTag = "D";
    auto obj = SceneObject::Create("a");
    obj->AddComponent<Deactivator>();
    EXPECT_FALSE(obj->activeSelf());
    EXPECT_EQ(log, (Log{"D:Awake"}));

    log.clear();
    auto other = SceneObject::Create("b");
    Probe::nextTag = "T";
    other->AddComponent<Thrower>()->logUpdates = false;
    AddProbe(other, "P")->logUpdates = true;
    Frame();
    EXPECT_EQ(log, (Log{"T:Awake", "T:OnEnable", "P:Awake", "P:OnEnable", "T:Start", "P:Start", "P:Update",
                        "P:LateUpdate"}));
}

TEST_F(EngineTest, FixedUpdateCatchesUpAndIsCapped) {
    auto p = AddProbe(SceneObject::Create("a"), "P");
    p->logUpdates = false;
    // Gets Start out of the way so that the log holds only fixed steps from here on.
    Frame();  // Start
    log.clear();
    // Counts the fixed steps since the last call and empties the log, so each check covers just
    // the frames run in between.
    const auto fixedSteps = [&] {
        const auto n = std::count(log.begin(), log.end(), "P:FixedUpdate");
        log.clear();
        return n;
    };
    Frame(0.01);
    Frame(0.01);
    EXPECT_EQ(fixedSteps(), 1);  // 0.02 s owed after two half steps
    // 0.1 s at 0.02 s a step makes 5 steps, all run within this one frame.
    Frame(0.1);
    EXPECT_EQ(fixedSteps(), 5);
    Frame(10.0);  // a stall counts as maximumDeltaTime at most
    EXPECT_EQ(fixedSteps(), static_cast<long>(Time::maximumDeltaTime() / Time::fixedDeltaTime()));
    // The cap applies to deltaTime only; the unscaled value still reports the full 10 seconds.
    EXPECT_NEAR(Time::deltaTime(), Time::maximumDeltaTime(), 1e-9);
    EXPECT_NEAR(Time::unscaledDeltaTime(), 10.0, 1e-6);
}

TEST_F(EngineTest, PauseFocusAndQuitReachAwakeActiveBehaviours) {
    AddProbe(SceneObject::Create("a"), "A")->logUpdates = false;
    auto inactive = SceneObject::Create("b");
    AddProbe(inactive, "B");
    // B has already woken, so being inactive is the only thing that keeps the broadcasts from it.
    inactive->SetActive(false);
    log.clear();

    FrameLoop& loop = FrameLoop::Instance();
    loop.SetPaused(true);
    loop.SetPaused(true);  // no change, no broadcast
    loop.SetPaused(false);
    loop.SetFocus(false);
    loop.SetFocus(true);
    FrameLoop::RequestQuit();
    // Run returns the number of frames it ran. The quit was requested beforehand, so of the five
    // allowed frames one is run, and a further call runs none.
    EXPECT_EQ(loop.Run(5), 1);  // the frame under way finishes, then the loop ends
    EXPECT_TRUE(loop.hasQuit());
    EXPECT_EQ(loop.Run(5), 0);
    // The frame loop is a single shared instance, so a quit left standing would also stop later
    // tests that call Run.
    loop.CancelQuit();
    std::erase(log, "A:FixedUpdate");  // the loop's frame lasts 1/30 s of the manual clock
    // A gets the pause and focus calls before its Start, which waits for the first frame: having
    // woken and being active is enough.
    EXPECT_EQ(log, (Log{"A:Pause(1)", "A:Pause(0)", "A:Focus(0)", "A:Focus(1)", "A:Start", "A:Quit"}));
}

// Destroys its own object inside one of its callbacks, then goes on using itself: it must stay
// alive until that callback returns, and not a moment longer.
class SelfDestroyer : public Probe {
public:
    enum class In { Start, Update, LateUpdate, PauseInsideUpdate };
    In in = In::Update;
    // Weak, so that the probe can ask whether it is still owned without keeping itself alive.
    std::weak_ptr<Object> self;

protected:
    void Start() override {
        Probe::Start();
        if (in == In::Start) DestroyAndLook();
    }
    void Update() override {
        Probe::Update();
        if (in == In::Update) DestroyAndLook();
        if (in == In::PauseInsideUpdate) {
            FrameLoop::Instance().SetPaused(true);
            Look();  // destroyed by the nested callback, still inside this one
        }
    }
    void LateUpdate() override {
        Probe::LateUpdate();
        if (in == In::LateUpdate) DestroyAndLook();
    }
    void OnApplicationPause(bool paused) override {
        Probe::OnApplicationPause(paused);
        if (in == In::PauseInsideUpdate && paused) DestroyAndLook();
    }

private:
    // Both this method and its callers go on using the object after destroying it. That works only
    // because the frame loop holds the behaviour until its outermost callback has returned.
    void DestroyAndLook() {
        Object::DestroyImmediate(gameObject());
        Look();
    }
    void Look() { Add(self.expired() ? "gone" : "alive"); }
};

TEST_F(EngineTest, DestroyedInsideItsOwnCallbackItLivesUntilTheCallbackReturns) {
    using In = SelfDestroyer::In;
    struct Case {
        const char* name;
        In in;
        Log expected;
    };
    // The destruction is immediate, so OnDisable and OnDestroy are logged before the callback
    // looks at itself and adds "alive".
    const Log tail = {"D:OnDisable", "D:OnDestroy", "D:alive"};
    const auto with = [&tail](Log head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"Start", In::Start, with({"D:Start"})},
        {"Update", In::Update, with({"D:Start", "D:Update"})},
        {"LateUpdate", In::LateUpdate, with({"D:Start", "D:Update", "D:LateUpdate"})},
        // Destroyed two callbacks deep: kept until the outer one returns.
        {"PauseInsideUpdate", In::PauseInsideUpdate,
         {"D:Start", "D:Update", "D:Pause(1)", "D:OnDisable", "D:OnDestroy", "D:alive", "D:alive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The strong pointer lives only in the block below, so from the frames on nothing in the
        // test keeps the probe alive.
        std::weak_ptr<SelfDestroyer> weak;
        {
            Probe::nextTag = "D";
            auto d = SceneObject::Create("a")->AddComponent<SelfDestroyer>();
            // Setting this after AddComponent is early enough even for the Start case, because
            // Start waits for the first frame.
            d->in = c.in;
            d->self = d->weak_from_this();
            weak = d;
        }
        log.clear();
        Frame();
        // A second frame shows that the destroyed probe is not called again.
        Frame();
        // The nested case leaves the shared loop paused; this restores it for the next case and
        // changes nothing in the others.
        FrameLoop::Instance().SetPaused(false);
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(weak.expired());  // nothing held it once its callback was over
    }
}

// A behaviour that destroys another one: the other goes at once and misses the rest of the frame.
class Killer : public Probe {
public:
    std::shared_ptr<SceneObject> victim;
    std::weak_ptr<Probe> victimBehaviour;

protected:
    void Update() override {
        Probe::Update();
        if (!victim) return;
        Object::DestroyImmediate(victim);
        // The killer lets go of the object before it looks, so the weak pointer tells whether
        // anything else, such as the frame loop, still holds the victim.
        victim.reset();
        Add(victimBehaviour.expired() ? "victim gone" : "victim kept");
    }
};

TEST_F(EngineTest, DestroyingAnotherBehaviourLetsItGoAtOnce) {
    auto killer = AddProbe<Killer>(SceneObject::Create("k"), "K");
    killer->victim = SceneObject::Create("v");
    killer->victimBehaviour = AddProbe(killer->victim, "V");
    killer.reset();
    Frame();
    // Both Starts run before the first Update, so V has started by the time K destroys it, and
    // then misses its own Update and LateUpdate.
    EXPECT_EQ(log, (Log{"K:Awake", "K:OnEnable", "V:Awake", "V:OnEnable", "K:Start", "V:Start", "K:Update",
                        "V:OnDisable", "V:OnDestroy", "K:victim gone", "K:LateUpdate"}));
}

// Narrows the steps it is called in; its per-frame callbacks are final, as narrowing requires.
class Narrow : public Probe {
public:
    // Takes a combination of the flags made public below. Only the per-frame steps are narrowed:
    // Start, OnEnable and OnDisable still come.
    void Use(unsigned callbacks) { SetFrameCallbacks(callbacks); }
    using Behaviour::kFixedUpdate;
    using Behaviour::kLateUpdate;
    using Behaviour::kUpdate;

protected:
    void FixedUpdate() final { Probe::FixedUpdate(); }
    void Update() final { Probe::Update(); }
    void LateUpdate() final { Probe::LateUpdate(); }
};

TEST_F(EngineTest, ABehaviourIsCalledOnlyInTheStepsItUses) {
    auto inactive = SceneObject::Create("n");
    inactive->SetActive(false);
    auto n = AddProbe<Narrow>(inactive, "N");
    n->Use(Narrow::kUpdate);  // before it wakes
    inactive->SetActive(true);
    // Each frame lasts exactly one fixed step, so FixedUpdate is due every time and its absence
    // from the log comes from the narrowing.
    const double step = Time::fixedDeltaTime();
    Frame(step);
    Frame(step);
    n->Use(Narrow::kFixedUpdate | Narrow::kLateUpdate);
    Frame(step);
    // Disabling and enabling must keep the chosen steps: the next frame again logs FixedUpdate and
    // LateUpdate but no Update.
    n->SetEnabled(false);
    n->SetEnabled(true);
    Frame(step);
    // With no flags set the behaviour stays enabled but is called in no step, so the last frame
    // adds nothing to the log.
    n->Use(0);
    Frame(step);
    EXPECT_EQ(log, (Log{"N:Awake", "N:OnEnable", "N:Start", "N:Update", "N:Update", "N:FixedUpdate",
                        "N:LateUpdate", "N:OnDisable", "N:OnEnable", "N:FixedUpdate", "N:LateUpdate"}));
}

}  // namespace
