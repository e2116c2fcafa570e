/*
 * Decides when a timer's callback is due: two kinds compare the engine clock with an absolute due
 * tick, the other two count their own checks. Constructors set the first due point, and
 * CheckExecute updates the schedule or the fired flag before it calls Execute. Tick sums saturate,
 * so an enormous delay lands far in the future instead of wrapping into the past.
 */
#include "base/Timer.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/engine/core/Clock.h"

namespace Base {
namespace {

constexpr int64_t kMaxTicks = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinTicks = std::numeric_limits<int64_t>::min();

// A sum can overflow only when both signs agree, so the sign of b alone tells which end to clamp
// to.
int64_t AddTicks(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMaxTicks : kMinTicks;
    return sum;
}

// Frame counters saturate instead of wrapping after 2^31 checks.
int NextFrame(int frame) { return frame < std::numeric_limits<int>::max() ? frame + 1 : frame; }

}  // namespace

Timer::Timer(TimerCallback callback, std::optional<TimerArgs> args)
    : _callback(std::move(callback)), _args(std::move(args)) {}

void Timer::Execute() {
    static const TimerArgs kNoArgs;
    if (_callback) _callback(_args ? *_args : kNoArgs);
}

int64_t Timer::SecondsToTicks(float seconds) {
    const float ticks = seconds * 10'000'000.0f;
    if (std::isnan(ticks)) return 0;
    // 2^63 is exactly representable as a float; anything at or beyond it saturates.
    constexpr float kLimit = 9223372036854775808.0f;
    if (ticks >= kLimit) return kMaxTicks;
    // Strictly below, because -2^63 itself fits in int64_t and can go through the cast.
    if (ticks < -kLimit) return kMinTicks;
    return static_cast<int64_t>(ticks);
}

DelayTimer::DelayTimer(float delayTime, TimerCallback callback, std::optional<TimerArgs> args)
    : Timer(std::move(callback), std::move(args)),
      _executeTime(AddTicks(engine::Clock::Instance().Now(), SecondsToTicks(delayTime))) {}

bool DelayTimer::CheckExecute() {
    if (engine::Clock::Instance().Now() < _executeTime) return false;
    _fired = true;
    Execute();
    return true;
}

RepeatTimer::RepeatTimer(float delayTime, float repeatTime, TimerCallback callback, std::optional<TimerArgs> args)
    : Timer(std::move(callback), std::move(args)),
      _executeTime(AddTicks(engine::Clock::Instance().Now(), SecondsToTicks(delayTime))),
      _repeatTime(SecondsToTicks(repeatTime)) {}

// Fires at most once per check: due at 100 with a repeat of 10 and the clock at 135, four checks
// run the callback before the due time reaches 140.
bool RepeatTimer::CheckExecute() {
    if (engine::Clock::Instance().Now() < _executeTime) return false;
    // From the previous due time, not from now: a late pass does not shift the schedule.
    _executeTime = AddTicks(_executeTime, _repeatTime);
    Execute();
    return false;
}

FrameTimer::FrameTimer(int farmeCount, TimerCallback callback, std::optional<TimerArgs> args)
    : Timer(std::move(callback), std::move(args)), _executeFrame(farmeCount) {}

// Compares before counting: a count of 0 fires on the first check, 1 on the second.
bool FrameTimer::CheckExecute() {
    const bool due = _curFrame >= _executeFrame;
    _curFrame = NextFrame(_curFrame);
    if (!due) return false;
    _fired = true;
    Execute();
    return true;
}

FrameRepeatTimer::FrameRepeatTimer(int delayFrame, int repeatFrame, TimerCallback callback,
                                   std::optional<TimerArgs> args)
    : Timer(std::move(callback), std::move(args)), _executeFrame(delayFrame), _repeatFrame(repeatFrame) {}

// Counts before comparing: delay 3 and repeat 2 fire on checks 3, 5 and 7.
bool FrameRepeatTimer::CheckExecute() {
    _curFrame = NextFrame(_curFrame);
    if (_curFrame < _executeFrame) return false;
    _curFrame = 0;
    _executeFrame = _repeatFrame;
    Execute();
    return false;
}

}  // namespace Base
