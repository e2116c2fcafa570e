// Routines: waits, nesting, ownership by their behaviour and teardown of their frames.
#include <stdexcept>

#include "EngineTestSupport.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/core/Time.h"
#include "support/LogCapture.h"

using namespace engine;
using namespace enginetest;

namespace {

// Counts destructions, to see coroutine frames go.
struct Tracker {
    // Points at a counter in the test, which must outlive each frame that holds a tracker.
    int* count;
    explicit Tracker(int* c) : count(c) {}
    // Without copies, one frame adds exactly one to the count when it goes.
    Tracker(const Tracker&) = delete;
    ~Tracker() { ++*count; }
};

using RoutineTest = EngineTest;

// Owns routines and logs nothing of its own.
class Runner : public Behaviour {};

// Needs n resumptions to finish: Steps(log, 2) writes step0 at the start, step1 after the first
// wait and "end" after the second.
Routine Steps(Log& log, int n) {
    for (int i = 0; i < n; ++i) {
        log.push_back("step" + std::to_string(i));
        co_await NextFrame{};
    }
    log.push_back("end");
}

TEST_F(RoutineTest, NextFrameResumesBetweenUpdateAndLateUpdate) {
    auto p = AddProbe(SceneObject::Create("a"), "P");
    Frame();
    // Drops what the probe wrote during its first frame, so that the order checked below starts
    // with the routine.
    log.clear();
    const RoutineHandle h = p->StartRoutine(Steps(log, 2));
    EXPECT_EQ(log, (Log{"step0"}));  // runs at once up to its first wait
    EXPECT_TRUE(h.IsRunning());
    Frame();
    Frame();
    // In both frames the routine's line stands between the probe's Update and LateUpdate. The
    // second frame runs the loop out, so "end" is written there and the handle stops running.
    EXPECT_EQ(log, (Log{"step0", "P:Update", "step1", "P:LateUpdate", "P:Update", "end", "P:LateUpdate"}));
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(RoutineScheduler::RunningCount(), 0);
}

Routine Wait(Log& log, double seconds) {
    co_await WaitForSeconds{seconds};
    log.push_back("waited@" + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, WaitForSecondsOnHandDrivenClock) {
    auto p = SceneObject::Create("a")->AddComponent<Runner>();
    const int64_t start = Time::frameCount();
    p->StartRoutine(Wait(log, 0.5));
    p->StartRoutine(Wait(log, 0));  // still waits for the next frame
    Frame(0.2);
    Frame(0.2);
    Frame(0.2);
    Frame(0.2);
    // Frames of 0.2 s add up to 0.2, 0.4 and 0.6, so the wait of 0.5 s ends on the third frame and
    // the wait of 0 on the first. The fourth frame adds nothing.
    EXPECT_EQ(log, (Log{"waited@" + std::to_string(start + 1), "waited@" + std::to_string(start + 3)}));

    // Game time: at half speed, 0.5 s take 1 s of frames.
    log.clear();
    // Each frame of 0.3 s now counts as 0.15 s: three make 0.45 and are too short, the fourth
    // makes 0.6. The scale is global and is set back to 1 afterwards.
    Time::SetTimeScale(0.5);
    p->StartRoutine(Wait(log, 0.5));
    for (int i = 0; i < 3; ++i) Frame(0.3);
    EXPECT_TRUE(log.empty());
    Frame(0.3);
    Time::SetTimeScale(1);
    EXPECT_EQ(log.size(), 1u);
}

// The operation is taken by value, so the coroutine frame shares its ownership and it stays alive
// for as long as the routine waits.
Routine AwaitOp(Log& log, std::shared_ptr<AsyncOperation> op) {
    co_await op;
    log.push_back("op done, progress " + std::to_string(static_cast<int>(op->progress() * 100)));
}

TEST_F(RoutineTest, WaitsForAsyncOperation) {
    auto p = SceneObject::Create("a")->AddComponent<Runner>();
    auto op = std::make_shared<AsyncOperation>();
    int completions = 0;
    op->OnCompleted([&](AsyncOperation&) { ++completions; });
    p->StartRoutine(AwaitOp(log, op));
    op->SetProgress(0.5f);
    Frame();
    Frame();
    // Had half progress been enough to resume the routine, its line would be lost here and the
    // check after Complete would find an empty log.
    log.clear();
    // The second call must not run the callback again. Completing also lifts the progress from 0.5
    // to 1, which the routine's text shows as 100.
    op->Complete();
    op->Complete();
    EXPECT_EQ(completions, 1);
    Frame();
    EXPECT_EQ(log, (Log{"op done, progress 100"}));

    // A finished operation is not waited for.
    log.clear();
    p->StartRoutine(AwaitOp(log, op));
    // No frame runs between the start and this check: the routine went through its wait inside
    // StartRoutine.
    EXPECT_EQ(log.size(), 1u);
}

Routine Inner(Log& log, int* destroyed) {
    Tracker t(destroyed);
    log.push_back("inner start");
    co_await NextFrame{};
    co_await NextFrame{};
    log.push_back("inner end");
}

Routine Outer(Log& log, int* destroyed) {
    Tracker t(destroyed);
    log.push_back("outer start");
    // The inner routine starts inside this wait, with no frame in between, and the outer one goes
    // on in the same frame in which the inner one ends.
    co_await Inner(log, destroyed);
    log.push_back("outer after inner");
    co_await NextFrame{};
    log.push_back("outer end");
}

Routine AwaitHandle(Log& log, RoutineHandle other) {
    co_await other;
    log.push_back("other ended");
}

TEST_F(RoutineTest, NestedRoutineAndWaitingOnAStartedOne) {
    auto p = SceneObject::Create("a")->AddComponent<Runner>();
    int destroyed = 0;
    const RoutineHandle outer = p->StartRoutine(Outer(log, &destroyed));
    // This routine waits on a handle and does not own the other one; it merely learns that it has
    // ended.
    p->StartRoutine(AwaitHandle(log, outer));
    EXPECT_EQ(log, (Log{"outer start", "inner start"}));
    Frame();
    Frame();
    // Inner waits twice, so it ends on the second frame, and Outer goes straight on to its own
    // wait.
    EXPECT_EQ(log, (Log{"outer start", "inner start", "inner end", "outer after inner"}));
    EXPECT_EQ(destroyed, 1);  // the inner frame went when it ended
    Frame();
    Frame();
    EXPECT_EQ(log, (Log{"outer start", "inner start", "inner end", "outer after inner", "outer end", "other ended"}));
    EXPECT_EQ(destroyed, 2);
}

// Never ends by itself, so its tracker can count only when the frame is torn down from outside.
Routine Forever(int* destroyed) {
    Tracker t(destroyed);
    for (;;) co_await NextFrame{};
}

Routine ForeverNested(int* destroyed) {
    Tracker t(destroyed);
    co_await Forever(destroyed);
}

TEST_F(RoutineTest, StoppedWithTheirBehaviourAndFramesDestroyed) {
    auto obj = SceneObject::Create("a");
    auto p = AddProbe(obj, "P");
    int destroyed = 0;

    // Destroyed behaviour: at the end of the frame, nested frames included.
    const RoutineHandle h = p->StartRoutine(ForeverNested(&destroyed));
    Frame();
    EXPECT_TRUE(h.IsRunning());
    Object::Destroy(p);
    Frame();
    // One for the outer frame and one for the frame it was waiting on.
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(h.IsRunning());

    // Deactivated object; disabling the behaviour alone does not stop them.
    auto q = AddProbe(obj, "Q");
    destroyed = 0;
    q->StartRoutine(Forever(&destroyed));
    q->SetEnabled(false);
    Frame();
    EXPECT_EQ(RoutineScheduler::RunningCount(), 1);
    obj->SetActive(false);
    // No frame has run since the object was deactivated: its routines are torn down within
    // SetActive itself, unlike the deferred Destroy above.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(RoutineScheduler::RunningCount(), 0);
    EXPECT_FALSE(q->StartRoutine(Forever(&destroyed)).IsRunning());  // refused on an inactive object
    // The call made a coroutine whose body did not start, so no tracker was built in it; had it
    // run and been dropped, the count would be 2.
    EXPECT_EQ(destroyed, 1);                                         // never ran

    // StopRoutine and StopAllRoutines.
    obj->SetActive(true);
    destroyed = 0;
    const RoutineHandle a = q->StartRoutine(Forever(&destroyed));
    q->StartRoutine(Forever(&destroyed));
    q->StopRoutine(a);
    EXPECT_EQ(destroyed, 1);
    q->StopAllRoutines();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(RoutineScheduler::RunningCount(), 0);
}

// Stops itself from inside its own body. Whoever starts it must set destroyed before calling Run
// and store the returned handle before the next frame.
class SelfStopper : public Behaviour {
public:
    int* destroyed = nullptr;
    RoutineHandle handle;
    Routine Run() {
        Tracker t(destroyed);
        // The handle is assigned only after StartRoutine returns, and that call already runs the
        // body up to here. Without this wait, the stop below would use an empty handle.
        co_await NextFrame{};
        StopRoutine(handle);  // torn down once it suspends
        co_await NextFrame{};
        // Reached only if the stop failed to end the routine at the wait above.
        throw std::logic_error("resumed after being stopped");
    }
};

Routine Throws(Log& log) {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
    log.push_back("unreachable");
}

TEST_F(RoutineTest, SelfStopAndExceptionEndOnlyThatRoutine) {
    auto obj = SceneObject::Create("a");
    auto s = obj->AddComponent<SelfStopper>();
    int destroyed = 0;
    s->destroyed = &destroyed;
    s->handle = s->StartRoutine(s->Run());
    Frame();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(s->handle.IsRunning());

    testsupport::LogCapture console{testsupport::LogSource::Console};
    auto p = obj->AddComponent<Runner>();
    p->StartRoutine(Throws(log));
    // Owned by the same behaviour as the failing routine. Three steps keep it busy past the next
    // frame, so it shows that the exception spared it.
    const RoutineHandle other = p->StartRoutine(Steps(log, 3));
    Frame();
    const Log errors = console.Texts(testsupport::LogCapture::kException);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("routine failed"), std::string::npos);
    EXPECT_TRUE(other.IsRunning());
    // Just the stepping routine is left; the one that stopped itself and the one that threw are
    // both gone.
    EXPECT_EQ(RoutineScheduler::RunningCount(), 1);
}

}  // namespace
