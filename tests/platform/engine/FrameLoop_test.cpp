// The frame loop: time keeping, timed runs, the main-thread queue and messages to objects.
#include <thread>

#include "EngineTestSupport.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/ObjectMessage.h"
#include "platform/engine/core/Time.h"
#include "support/LogCapture.h"

using namespace engine;
using namespace enginetest;

namespace {

using FrameLoopTest = EngineTest;

TEST_F(FrameLoopTest, HandDrivenFramesAndTimedRuns) {
    // Time and frame count carry over from earlier tests, so the checks use differences from these
    // starting values.
    const double t0 = Time::time();
    const int64_t f0 = Time::frameCount();
    Frame(0.25);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.25);
    // At scale 2 a 0.25 s frame counts as 0.5 s, which brings the total to 0.25 + 0.5 = 0.75. The
    // scale is global, so it goes back to 1 before anything can fail.
    Time::SetTimeScale(2);
    Frame(0.25);
    Time::SetTimeScale(1);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.5);
    EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.25);
    EXPECT_NEAR(Time::time() - t0, 0.75, 1e-9);
    EXPECT_EQ(Time::frameCount(), f0 + 2);

    // With a manual clock a run never sleeps: each frame lasts one interval of the target rate.
    FrameLoop& loop = FrameLoop::Instance();
    EXPECT_EQ(loop.effectiveFrameRate(), FrameLoop::kDefaultFrameRate);
    loop.SetTargetFrameRate(50);
    EXPECT_EQ(loop.Run(3), 3);
    EXPECT_NEAR(Time::deltaTime(), 0.02, 1e-6);
    EXPECT_EQ(loop.RunFor(1.0), 50);
    // A rate of -1 returns to the default, under which one second takes 30 frames.
    loop.SetTargetFrameRate(-1);
    EXPECT_EQ(loop.RunFor(1.0), 30);

    // Out-of-range values are refused through the return value: no frame runs for negative
    // seconds, and a fixed step of zero is rejected.
    EXPECT_FALSE(loop.RunFrame(-1.0));
    EXPECT_EQ(loop.RunFor(-1.0), 0);
    EXPECT_FALSE(Time::SetTimeScale(-1));
    EXPECT_FALSE(Time::SetFixedDeltaTime(0));
}

TEST_F(FrameLoopTest, RunFrameWithSecondsNeedsTheManualClock) {
    Clock::Instance().SetManual(false);
    EXPECT_FALSE(FrameLoop::Instance().RunFrame(1.0));
    // Manual mode is restored for the frame that TearDown runs.
    Clock::Instance().SetManual(true);
}

TEST_F(FrameLoopTest, QueueAndMessagesFromOtherThreadsRunOnTheMainThread) {
    Frame();  // marks this thread as the main thread
    auto helper = SceneObject::Create("NativeInterfaceHelper");
    auto receiver = helper->AddComponent<Probe>();
    auto second = helper->AddComponent<Probe>();
    // Kept apart from the fixture's log, which the two probes fill with their life-cycle events.
    Log got;
    bool onMain = true;
    receiver->RegisterMessageHandler("OnResult", [&](const std::string& arg) {
        // Once false this stays false, so a single call on the wrong thread is enough to fail the
        // test.
        onMain = onMain && IsMainThread();
        got.push_back("first " + arg);
    });
    second->RegisterMessageHandler("OnResult", [&](const std::string& arg) { got.push_back("second " + arg); });
    // The exception must end up in the console rather than escape from Frame.
    second->RegisterMessageHandler("Other", [&](const std::string&) { throw std::runtime_error("handler failed"); });

    testsupport::LogCapture console{testsupport::LogSource::Console};
    std::thread worker([] {
        SendMessageToObject("NativeInterfaceHelper", "OnResult", "a");
        SendMessageToObject("NativeInterfaceHelper", "OnResult", "b");
        SendMessageToObject("Nobody", "OnResult", "c");
        SendMessageToObject("NativeInterfaceHelper", "NoSuchMethod", "d");
        SendMessageToObject("NativeInterfaceHelper", "Other", "e");
    });
    // Joining first means all five messages have been sent before the checks, and that no other
    // thread can be touching the list.
    worker.join();
    EXPECT_TRUE(got.empty());  // nothing until the main thread drains the queue
    Frame();
    Log warnings;
    for (auto& [type, text] : console.Take()) {
        if (type == testsupport::LogCapture::kWarning || type == testsupport::LogCapture::kException)
            warnings.push_back(text);
    }
    // Messages arrive in the order they were sent, and each reaches both components, in the order
    // they were added, before the next one starts.
    EXPECT_EQ(got, (Log{"first a", "second a", "first b", "second b"}));
    EXPECT_TRUE(onMain);
    // One report each for the unknown object, the unknown method and the throwing handler, in
    // sending order. The assertion guards the indexing below.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("Nobody"), std::string::npos);
    EXPECT_NE(warnings[1].find("NoSuchMethod"), std::string::npos);
    EXPECT_NE(warnings[2].find("handler failed"), std::string::npos);
    // The failed deliveries must not stay behind in the queue.
    EXPECT_EQ(MainThreadQueue::Instance().Pending(), 0u);
}

}  // namespace
