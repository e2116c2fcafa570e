// One timer pass over 10,000 live timers (half delay timers not yet due, half frame-repeat timers
// that fire now and then) against two anchors: a binary-heap timer queue holding the same timers
// and running the same callbacks (it touches only the timers that are due, the strongest plain
// design for this work), and a plain loop making one virtual check on 10,000 small heap objects
// (the floor for a manager that looks at every timer each pass).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <queue>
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

// Due frame first; frame-repeat timers go back in at their next due frame.
class HeapTimers {
public:
    void AddFrameRepeat(int64_t first, int64_t every, std::function<void()> callback) {
        callbacks_.push_back(std::move(callback));
        heap_.push({frame_ + first, every, callbacks_.size() - 1});
    }
    void AddAt(int64_t dueFrame, std::function<void()> callback) { AddFrameRepeat(dueFrame, 0, std::move(callback)); }
    void Update() {
        ++frame_;
        while (!heap_.empty() && heap_.top().due <= frame_) {
            Item item = heap_.top();
            heap_.pop();
            callbacks_[item.callback]();
            if (item.every > 0) {
                item.due = frame_ + item.every;
                heap_.push(item);
            }
        }
    }

private:
    struct Item {
        int64_t due;
        int64_t every;
        size_t callback;
        bool operator>(const Item& other) const { return due > other.due; }
    };
    int64_t frame_ = 0;
    std::vector<std::function<void()>> callbacks_;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap_;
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
    long passes = 0;
    const double pass = bench::TimePerCall([&] {
        timers.Update();
        ++passes;
    });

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

    long heapFired = 0;
    HeapTimers heap;
    for (int i = 0; i < kTimers; ++i) {
        if (i % 2 == 0) {
            heap.AddAt(int64_t{1} << 40, [&] { ++heapFired; });  // a delay far beyond the run, as above
        } else {
            heap.AddFrameRepeat(1 + i % 7, 1 + i % 13, [&] { ++heapFired; });
        }
    }
    long heapPasses = 0;
    const double heapPass = bench::TimePerCall([&] {
        heap.Update();
        ++heapPasses;
    });

    bench::Report("TimerManager.Update, 10k timers", pass / kTimers * 1e9, "binary-heap timer queue",
                  heapPass / kTimers * 1e9, "ns/timer", bench::Kind::Cost);
    bench::Report("TimerManager.Update, 10k timers", pass / kTimers * 1e9, "virtual check loop",
                  loop / kTimers * 1e9, "ns/timer", bench::Kind::Cost);
    char text[128];
    std::snprintf(text, sizeof text, "callbacks per pass: %.1f (the heap queue: %.1f)",
                  static_cast<double>(fired) / static_cast<double>(passes),
                  static_cast<double>(heapFired) / static_cast<double>(heapPasses));
    bench::Note("TimerManager.Update, 10k timers", text);
}
