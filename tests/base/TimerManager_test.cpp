// Timer passes driven by the hand-driven engine clock. Each test has its own manager; the
// process-wide instance is only checked for being one.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/TimerManager.h"
#include "platform/engine/core/Clock.h"

// Counts allocations made by this thread while `countAllocations` is set. The replaced operators
// pair malloc with free, which the compiler cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Both variables are plain types with constant initial values, so operator new can read them at
// any moment, even during static initialisation, without a first-use step that would itself
// allocate.
thread_local bool countAllocations = false;
thread_local int allocations = 0;
}  // namespace

// malloc(0) may return null, so a size of 0 asks for one byte; otherwise an empty allocation would
// be taken for exhausted memory and throw. The standard array and nothrow forms forward here by
// default, so they are counted as well, but the over-aligned forms are not.
void* operator new(std::size_t size) {
    if (countAllocations) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The size is ignored because free finds the block by its address. Both forms have to end in free,
// since the memory comes from malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Base::TimerManager;

class TimerManagerTest : public ::testing::Test {
protected:
    // In manual mode time moves when a test advances it, so a slow machine cannot make a timer due
    // early. The clock is shared by the whole process and no TearDown switches it back; the tests
    // therefore advance it by relative amounts and do not depend on the reading they start from.
    void SetUp() override { engine::Clock::Instance().SetManual(true); }

    TimerManager timers;
};

// The 1-based checks (calls of Update) at which a timer fired, over `checks` passes.
template <class AddFn>
std::vector<int> FiringChecks(TimerManager& timers, int checks, AddFn add) {
    std::vector<int> fired;
    // A timer fires at most once per pass, so this capacity is enough.
    fired.reserve(static_cast<size_t>(checks));
    // Declared before the timer is added because the callback captures it by reference and records
    // the number of the pass running at that moment. It is 0 during the add, so a callback run
    // straight from the add would show up as a 0 in the list.
    int check = 0;
    auto handle = add([&] { fired.push_back(check); });
    for (check = 1; check <= checks; ++check) timers.Update();
    // The callback refers to locals that end with this function, so it must not run again. Marking
    // is enough: the timer stays listed until the next pass but is not called.
    timers.RemoveTimer(handle);
    return fired;
}

TEST_F(TimerManagerTest, FrameTimersFireAtTheirChecks) {
    struct Row {
        bool repeat;
        int delay, repeatFrames;
        std::vector<int> expected;
    };
    // A frame timer with delay n fires at check n + 1, and a negative delay counts as 0. A
    // repeating one fires first at check max(delay, 1) and then every max(repeatFrames, 1) checks:
    // {1, 3} gives 1, 4, 7, 10, while {4, -1} gives 4 and then each check after it.
    const std::vector<Row> rows = {
        {false, 0, 0, {1}},
        {false, 1, 0, {2}},
        {false, 3, 0, {4}},
        {false, -5, 0, {1}},
        {true, 1, 3, {1, 4, 7, 10}},
        {true, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, 0, 3, {1, 4, 7, 10}},
        {true, 2, 2, {2, 4, 6, 8, 10}},
        {true, 3, 1, {3, 4, 5, 6, 7, 8, 9, 10}},
        {true, 4, -1, {4, 5, 6, 7, 8, 9, 10}},
        // The same delay n >= 1: the frame-repeat timer fires one check before the frame timer.
        {true, 3, 100, {3}},
    };
    // All rows share one manager. The marked timer of the previous row is dropped during the first
    // pass of the next one and must not disturb its counting.
    for (const Row& row : rows) {
        const auto fired = FiringChecks(timers, 10, [&](std::function<void()> f) {
            return row.repeat ? timers.AddFarmeRepeatTimer(row.delay, row.repeatFrames, std::move(f))
                              : timers.AddFarmeTimer(row.delay, std::move(f));
        });
        EXPECT_EQ(fired, row.expected) << (row.repeat ? "repeat " : "frame ") << row.delay << "/" << row.repeatFrames;
    }
}

TEST(TimerTicks, SecondsBecomeTicksInSinglePrecisionTruncatedAndSaturated) {
    struct Row {
        float seconds;
        int64_t ticks;
    };
    // One second is 10,000,000 ticks. 2.5e-8 s is a quarter of a tick and becomes 0 on both sides
    // of zero, which rules out rounding down, as that would give -1 for the negative value. NaN
    // gives 0. Values beyond int64_t stop at its limits, because converting such a float directly
    // is undefined behaviour.
    const std::vector<Row> rows = {
        {0.0f, 0},
        {1.0f, 10'000'000},
        {0.5f, 5'000'000},
        // 0.7f is 0.69999998...; in double the product truncates to 6,999,999, in single
        // precision it rounds to 7,000,000 first.
        {0.7f, 7'000'000},
        {-1.5f, -15'000'000},
        {2.5e-8f, 0},
        {-2.5e-8f, 0},
        {std::nanf(""), 0},
        {1e30f, std::numeric_limits<int64_t>::max()},
        {-1e30f, std::numeric_limits<int64_t>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int64_t>::max()},
    };
    for (const Row& row : rows) EXPECT_EQ(Base::Timer::SecondsToTicks(row.seconds), row.ticks) << row.seconds;
}

TEST_F(TimerManagerTest, DelayTimerFiresOnceWhenItsTickArrivesAndThenLeaves) {
    int zero = 0, late = 0;
    timers.AddDelayTimer(0, [&] { ++zero; });
    // A weak_ptr watches the timer without keeping it alive, so it expires as soon as the manager
    // lets go.
    std::weak_ptr<Base::Timer> lateTimer = timers.AddDelayTimer(0.7f, [&] { ++late; });
    timers.Update();
    EXPECT_EQ(zero, 1);

    // 0.7 s is 7,000,000 ticks, so this stops one tick short. The single tick added below makes
    // the timer due exactly, which shows that a due time equal to the current time already fires.
    engine::Clock::Instance().AdvanceTicks(6'999'999);
    timers.Update();
    EXPECT_EQ(late, 0);
    engine::Clock::Instance().AdvanceTicks(1);
    timers.Update();
    EXPECT_EQ(late, 1);
    EXPECT_TRUE(lateTimer.expired()) << "a finished timer leaves the list";

    engine::Clock::Instance().Advance(10);
    timers.Update();
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(late, 1);
    // Huge and negative delays do not overflow the due time.
    int huge = 0, past = 0;
    timers.AddDelayTimer(1e30f, [&] { ++huge; });
    // A due time in the past fires at the next pass. If the current time plus the saturated delay
    // of the huge timer wrapped round to a negative number, that timer would look overdue too and
    // fire here.
    timers.AddDelayTimer(-1e30f, [&] { ++past; });
    timers.Update();
    EXPECT_EQ(huge, 0);
    EXPECT_EQ(past, 1);
}

TEST_F(TimerManagerTest, RepeatTimerKeepsItsScheduleAndCatchesUpOnePerPassAfterAStall) {
    std::vector<int> firedAtStep;
    int step = 0;
    timers.AddRepeatTimer(1, 0.5f, [&] { firedAtStep.push_back(step); });
    for (step = 1; step <= 25; ++step) {  // Update every 0.1 s up to 2.5 s
        // Whole ticks are added instead of 0.1 s as a floating-point number, so no rounding error
        // builds up and step 10 lands exactly on the first due time of 1.0 s.
        engine::Clock::Instance().AdvanceTicks(engine::kTicksPerSecond / 10);
        timers.Update();
    }
    EXPECT_EQ(firedAtStep, (std::vector<int>{10, 15, 20, 25}));

    // Stalled for 3 s: due times 3.0 ... 5.5 are behind; one firing per pass until caught up.
    engine::Clock::Instance().Advance(3);
    // The clock now stands at 5.5 s. The due times 3.0, 3.5, 4.0, 4.5, 5.0 and 5.5 are six
    // firings, so the last two of the eight passes find nothing due.
    std::vector<int> perPass;
    for (int pass = 0; pass < 8; ++pass) {
        const size_t before = firedAtStep.size();
        timers.Update();
        perPass.push_back(static_cast<int>(firedAtStep.size() - before));
    }
    EXPECT_EQ(perPass, (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0}));
    // The next due time is 6.0 s, half a second after 5.5, so the stall has not shifted the
    // schedule. Four firings before it, six to catch up and this one make 11.
    engine::Clock::Instance().Advance(0.5);
    timers.Update();
    EXPECT_EQ(firedAtStep.size(), 11u);
}

TEST_F(TimerManagerTest, RemovedTimersNeverFireAndLeaveAtTheNextPass) {
    int removedFired = 0, kept = 0;
    auto removed = timers.AddDelayTimer(1, [&] { ++removedFired; });
    std::weak_ptr<Base::Timer> watch = removed;
    timers.AddFarmeRepeatTimer(0, 0, [&] { ++kept; });
    timers.RemoveTimer(removed);
    timers.RemoveTimer(removed);  // twice: still one mark
    // With the test's own handle gone, the manager's list is what still keeps the timer alive, so
    // the weak_ptr shows when it leaves that list.
    removed.reset();
    EXPECT_FALSE(watch.expired()) << "marked, but still listed until the next pass";
    // Well past the due time of 1 s, so the removal mark is the reason why the timer does not
    // fire.
    engine::Clock::Instance().Advance(5);
    timers.Update();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(removedFired, 0);

    // Removing nothing or a finished timer has no effect on the others.
    auto finished = timers.AddFarmeTimer(0, [] {});
    timers.Update();
    // The handle still keeps this timer alive although it has fired and left the list, so the call
    // gets a valid object that the manager no longer holds.
    timers.RemoveTimer(finished);
    timers.RemoveTimer(nullptr);
    timers.Update();
    // The repeating timer fired once in each of the three passes of this test.
    EXPECT_EQ(kept, 3);
}

TEST_F(TimerManagerTest, CallbacksRunInOrderAndMayAddAndRemoveTimersDuringThePass) {
    std::vector<std::string> order;
    // Declared before the callbacks that capture them by reference. The variables are filled in
    // when the timers are added, and the callback reads them later, while the pass runs.
    std::shared_ptr<Base::Timer> self, victim;
    timers.AddDelayTimer(0, [&] {
        order.push_back("delay");
        timers.Update();  // passes do not nest: this does nothing
    });
    self = timers.AddFarmeRepeatTimer(0, 0, [&] {
        order.push_back("repeat");
        timers.RemoveTimer(self);  // its own repeating timer: does not fire again
        timers.RemoveTimer(victim);  // a later timer, due in this pass: does not fire
        timers.AddFarmeTimer(0, [&] { order.push_back("added now"); });
        timers.AddFarmeTimer(1, [&] { order.push_back("added next"); });
    });
    victim = timers.AddFarmeTimer(0, [&] { order.push_back("victim"); });
    timers.AddFarmeTimer(0, [&] { order.push_back("frame"); });

    // Timers run in the order in which they were added, and those added by a callback go to the
    // end of the same pass. "added now" has delay 0 and fires at its first check, in this pass;
    // "added next" has delay 1, so this pass is its first check and the next one fires it.
    timers.Update();
    EXPECT_EQ(order, (std::vector<std::string>{"delay", "repeat", "frame", "added now"}));
    order.clear();
    timers.Update();
    // A second pass shows that the one-shot does not come back.
    timers.Update();
    EXPECT_EQ(order, (std::vector<std::string>{"added next"}));
}

TEST_F(TimerManagerTest, CallbacksReceiveTheirArguments) {
    std::vector<std::vector<std::any>> seen;
    const auto record = [&](const Base::TimerArgs& args) { seen.push_back(args); };
    // any_cast needs the exact stored type, so the text is wrapped in a std::string; a bare
    // literal would be stored as a const char pointer and the cast below would throw.
    timers.AddFarmeTimer(0, record, Base::TimerArgs{std::string("room"), 7});
    timers.AddDelayTimer(0, record, Base::TimerArgs{});
    timers.AddRepeatTimer(0, 1, record, Base::TimerArgs{1.5});
    timers.AddFarmeRepeatTimer(0, 5, record, Base::TimerArgs{true});
    // Calling an empty std::function throws std::bad_function_call, so the pass has to skip the
    // call for this timer.
    timers.AddFarmeTimer(0, std::function<void()>());  // no callback at all
    timers.Update();
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(seen[0][0]), "room");
    EXPECT_EQ(std::any_cast<int>(seen[0][1]), 7);
    EXPECT_TRUE(seen[1].empty());
    EXPECT_EQ(std::any_cast<double>(seen[2].at(0)), 1.5);
    EXPECT_EQ(std::any_cast<bool>(seen[3].at(0)), true);
}

TEST_F(TimerManagerTest, ACallbackErrorLeavesThePassAndTheThrowingOneShotIsDropped) {
    int oneShot = 0, repeatThrows = 0, after = 0;
    timers.AddFarmeTimer(0, [&] {
        ++oneShot;
        throw std::runtime_error("one-shot failed");
    });
    timers.AddFarmeRepeatTimer(0, 0, [&] {
        ++repeatThrows;
        if (repeatThrows == 2) throw std::runtime_error("repeat failed");
    });
    timers.AddFarmeRepeatTimer(0, 0, [&] { ++after; });

    // The exception goes through Update to its caller and ends the pass at the first timer.
    EXPECT_THROW(timers.Update(), std::runtime_error);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeatThrows, 0) << "the timers after the failing one wait for the next pass";
    EXPECT_EQ(after, 0);

    // The broken-off pass must also have given up its guard against nesting. If it had not, this
    // call would do nothing, like the nested Update in the ordering test.
    timers.Update();  // starts from the beginning; the one-shot is gone
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeatThrows, 1);
    EXPECT_EQ(after, 1);

    // The second call of the repeating callback throws, so the timer listed behind it misses this
    // pass.
    EXPECT_THROW(timers.Update(), std::runtime_error);
    EXPECT_EQ(after, 1);
    timers.Update();  // the repeating timer was re-armed before it threw: fires once per pass
    EXPECT_EQ(repeatThrows, 3);
    EXPECT_EQ(after, 2);
}

TEST_F(TimerManagerTest, TimersAddedAndRemovedFromOtherThreadsWhileThePassRuns) {
    constexpr int kThreads = 4, kPerThread = 300;
    std::atomic<int> fired{0}, removedFired{0};
    // Holds the threads back until all of them exist, so that their additions overlap with one
    // another and with the passes.
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                timers.AddFarmeTimer(i % 3, [&] { fired.fetch_add(1); });
                // The manual clock stands still while the threads run, so a delay of 1000 s cannot
                // fall due between the add and the removal.
                auto doomed = timers.AddDelayTimer(1000, [&] { removedFired.fetch_add(1); });
                timers.RemoveTimer(doomed);
            }
        });
    }
    start.store(true);
    // Real time, because the manual clock does not move here; it bounds the loop if a timer gets
    // lost.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fired.load() < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline) {
        timers.Update();
        std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    // A timer with delay 2 needs three checks, so three passes after the join finish whatever was
    // added last.
    for (int pass = 0; pass < 3; ++pass) timers.Update();
    // Moves past the 1000 s of the removed timers, so any whose mark was lost would fire and be
    // counted.
    engine::Clock::Instance().Advance(2000);
    timers.Update();
    EXPECT_EQ(fired.load(), kThreads * kPerThread);
    EXPECT_EQ(removedFired.load(), 0);
}

TEST_F(TimerManagerTest, APassWithoutNewTimersAllocatesNothing) {
    int calls = 0;
    for (int i = 0; i < 50; ++i) {
        timers.AddDelayTimer(100, [&] { ++calls; });
        timers.AddFarmeRepeatTimer(0, 0, [&] { ++calls; });
        timers.AddFarmeRepeatTimer(3, 7, [&](const Base::TimerArgs&) { ++calls; }, Base::TimerArgs{i});
        timers.AddRepeatTimer(0, 0.01f, [&] { ++calls; });
    }
    auto marked = timers.AddFarmeTimer(5, [&] { ++calls; });
    auto finishing = timers.AddFarmeTimer(0, [&] { ++calls; });
    timers.RemoveTimer(marked);
    // Dropping both handles leaves the manager as the owner, so the counted passes also include
    // the removal of a marked timer and of a finished one.
    marked.reset();
    finishing.reset();

    allocations = 0;
    countAllocations = true;
    for (int pass = 0; pass < 10; ++pass) {
        engine::Clock::Instance().Advance(0.05);
        timers.Update();
    }
    // Counting stops before the checks, since gtest may allocate for its own work.
    countAllocations = false;
    EXPECT_EQ(allocations, 0);
    // Shows that the passes really did work. The 50 frame timers firing at each check give 500
    // calls, the 0.01 s timers another 500 because they fire once per pass, those with {3, 7} fire
    // at checks 3 and 10 for 100 more, and the finishing one adds 1: 1101 in all.
    EXPECT_GT(calls, 1000);
}

TEST(TimerManagerInstance, IsOneObjectForTheProcess) {
    TimerManager* seenByThread = nullptr;
    std::thread other([&] { seenByThread = &TimerManager::Instance(); });
    TimerManager* here = &Base::Singleton<TimerManager>::Instance();
    // The join must come before the comparison, because it makes the pointer written by the other
    // thread visible here. Until then both threads may be asking for the instance for the first
    // time at once.
    other.join();
    EXPECT_EQ(here, seenByThread);
    EXPECT_EQ(here, &TimerManager::Instance());
}

}  // namespace
