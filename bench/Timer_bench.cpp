// One timer pass over 10,000 live timers (half delay timers not yet due, half frame-repeat timers
// that fire now and then) against a plain loop making one virtual check on 10,000 small heap objects.
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "base/TimerManager.h"

namespace {

constexpr int kTimers = 10'000;

struct Check {
    virtual ~Check() = default;
    virtual bool Due() = 0;
};

struct FrameCheck final : Check {
    explicit FrameCheck(int every_) : every(every_) {}
    bool Due() override {
        if (++frame < every) return false;
        frame = 0;
        return true;
    }
    int frame = 0, every;
};

struct TimeCheck final : Check {
    explicit TimeCheck(long due_) : due(due_) {}
    bool Due() override { return ++now >= due; }
    long now = 0, due;
};

}  // namespace

ZORV_BENCH(timer_update) {
    Base::TimerManager timers;  // a manager of its own: the process-wide one stays untouched
    long fired = 0;
    for (int i = 0; i < kTimers; ++i) {
        if (i % 2 == 0) {
            timers.AddDelayTimer(1e6f, [&] { ++fired; });
        } else {
            timers.AddFarmeRepeatTimer(1 + i % 7, 1 + i % 13, [&] { ++fired; });
        }
    }
    const double pass = bench::TimePerCall([&] { timers.Update(); });

    std::vector<std::unique_ptr<Check>> objects;
    objects.reserve(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        if (i % 2 == 0) {
            objects.push_back(std::make_unique<TimeCheck>(1L << 40));
        } else {
            objects.push_back(std::make_unique<FrameCheck>(1 + i % 13));
        }
    }
    volatile long sink = 0;
    const double loop = bench::TimePerCall([&] {
        long due = 0;
        for (const auto& object : objects) due += object->Due();
        sink = sink + due;
    });

    bench::Report("TimerManager.Update, 10k timers", pass / kTimers * 1e9, "virtual check loop",
                  loop / kTimers * 1e9, "ns/timer", bench::Kind::Cost);
    bench::Note("TimerManager.Update, 10k timers", "callbacks run: " + std::to_string(fired));
}
