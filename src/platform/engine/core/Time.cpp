/*
 * Keeps the frame clock as one block of atomics that the getters read one value at a time.
 * BeginFrame advances the running sums once per frame, using the scale and cap that the setters
 * have checked and stored. SetFixedStep switches deltaTime over to the fixed step while such a
 * step runs. Realtime is read from Clock instead, so neither cap nor scale touches it.
 */
#include "platform/engine/core/Time.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/engine/core/Clock.h"
#include "platform/engine/core/Console.h"

namespace engine {
namespace {

struct TimeState {
    std::atomic<double> time{0}, unscaledTime{0}, delta{0}, unscaledDelta{0};
    std::atomic<double> fixedTime{0}, fixedDelta{0.02}, scale{1}, maxDelta{1.0 / 3.0};
    std::atomic<int64_t> frames{0};
    std::atomic<bool> inFixedStep{false};
};

// Allocated on first use and never deleted, so code that still reads the time during static
// destruction finds it alive.
TimeState& State() {
    static TimeState* s = new TimeState;
    return *s;
}

// Relaxed order makes each value whole on its own but promises nothing between values: another
// thread may see the new delta with the old time.
constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

double Time::time() { return State().time.load(kRelaxed); }
double Time::unscaledTime() { return State().unscaledTime.load(kRelaxed); }
double Time::deltaTime() {
    const TimeState& s = State();
    return s.inFixedStep.load(kRelaxed) ? s.fixedDelta.load(kRelaxed) : s.delta.load(kRelaxed);
}
double Time::unscaledDeltaTime() { return State().unscaledDelta.load(kRelaxed); }
double Time::fixedTime() { return State().fixedTime.load(kRelaxed); }
double Time::fixedDeltaTime() { return State().fixedDelta.load(kRelaxed); }
double Time::timeScale() { return State().scale.load(kRelaxed); }
double Time::maximumDeltaTime() { return State().maxDelta.load(kRelaxed); }
int64_t Time::frameCount() { return State().frames.load(kRelaxed); }
double Time::realtimeSinceStartup() { return Clock::Instance().RealtimeSinceStartup(); }
bool Time::inFixedTimeStep() { return State().inFixedStep.load(kRelaxed); }

bool Time::SetFixedDeltaTime(double seconds) {
    // Written as !(seconds > 0) rather than seconds <= 0 so that NaN is refused too; isfinite then
    // stops infinity.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        Console::LogError("Time: fixedDeltaTime must be positive, not " + std::to_string(seconds));
        return false;
    }
    State().fixedDelta.store(seconds, kRelaxed);
    return true;
}

bool Time::SetTimeScale(double scale) {
    if (!(scale >= 0) || !std::isfinite(scale)) {
        Console::LogError("Time: timeScale must be 0 or more, not " + std::to_string(scale));
        return false;
    }
    State().scale.store(scale, kRelaxed);
    return true;
}

bool Time::SetMaximumDeltaTime(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        Console::LogError("Time: maximumDeltaTime must be positive, not " + std::to_string(seconds));
        return false;
    }
    State().maxDelta.store(seconds, kRelaxed);
    return true;
}

void Time::BeginFrame(double unscaledDelta) {
    TimeState& s = State();
    // A negative delta counts as zero, so the time sums never run backwards.
    unscaledDelta = std::max(unscaledDelta, 0.0);
    // The cap comes before the scale. With the default cap of 1/3 and a scale of 0.5, a 0.5 s
    // frame reports unscaledDelta 0.5, adds 0.333 to unscaledTime and 0.167 to time.
    const double capped = std::min(unscaledDelta, s.maxDelta.load(kRelaxed));
    const double delta = capped * s.scale.load(kRelaxed);
    s.unscaledDelta.store(unscaledDelta, kRelaxed);
    // A load followed by a store is not an atomic add; this sum and the one for time rely on a
    // single writing thread.
    s.unscaledTime.store(s.unscaledTime.load(kRelaxed) + capped, kRelaxed);
    s.delta.store(delta, kRelaxed);
    s.time.store(s.time.load(kRelaxed) + delta, kRelaxed);
    s.frames.fetch_add(1, kRelaxed);
}

void Time::SetFixedStep(bool inStep, double fixedTime) {
    TimeState& s = State();
    s.fixedTime.store(fixedTime, kRelaxed);
    s.inFixedStep.store(inStep, kRelaxed);
}

}  // namespace engine
