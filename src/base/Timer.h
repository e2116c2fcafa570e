#pragma once
// Base::Timer and its four kinds: the handles the timer manager hands out.
//
// A timer is checked once per timer pass (TimerManager::Update, main thread). CheckExecute runs the
// callback itself when the timer is due and answers whether the timer is finished and leaves the
// list. Timer state is only touched by the pass, so it needs no lock of its own.
//
//   kind              due when                                   after firing
//   DelayTimer        now >= _executeTime                        finished
//   RepeatTimer       now >= _executeTime                        _executeTime += _repeatTime
//   FrameTimer        old _curFrame >= _executeFrame (+1/check)  finished
//   FrameRepeatTimer  ++_curFrame >= _executeFrame               _curFrame = 0, _executeFrame = _repeatFrame
//
// A repeating timer is re-armed before its callback runs, so a callback that throws does not make
// it fire again at every following pass.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Base {

using TimerArgs = std::vector<std::any>;
using TimerCallback = std::function<void(const TimerArgs& args)>;

class TimerManager;

class Timer {
public:
    Timer(TimerCallback callback, std::optional<TimerArgs> args);
    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // True when the timer is finished and leaves the list; runs the callback when due.
    virtual bool CheckExecute() = 0;
    // Calls the callback with the timer's arguments (an empty array when it has none).
    void Execute();

    // Seconds (single precision) to 100 ns ticks: the product is formed in single precision and
    // truncated; NaN counts as 0 and values beyond the 64-bit range saturate.
    static int64_t SecondsToTicks(float seconds);

protected:
    TimerCallback _callback;
    std::optional<TimerArgs> _args;
    // Set by the one-shot kinds just before their callback runs: a timer whose callback threw is
    // dropped by the pass instead of firing again.
    bool _fired = false;

private:
    friend class TimerManager;
    bool _listed = false;  // in a manager's _timers; guarded by TimerManager::threadLoack
};

class DelayTimer final : public Timer {
public:
    DelayTimer(float delayTime, TimerCallback callback, std::optional<TimerArgs> args);
    bool CheckExecute() override;

private:
    int64_t _executeTime;
};

class RepeatTimer final : public Timer {
public:
    RepeatTimer(float delayTime, float repeatTime, TimerCallback callback, std::optional<TimerArgs> args);
    bool CheckExecute() override;

private:
    int64_t _executeTime;
    int64_t _repeatTime;
};

class FrameTimer final : public Timer {
public:
    FrameTimer(int farmeCount, TimerCallback callback, std::optional<TimerArgs> args);
    bool CheckExecute() override;

private:
    int _executeFrame;
    int _curFrame = 0;
};

class FrameRepeatTimer final : public Timer {
public:
    FrameRepeatTimer(int delayFrame, int repeatFrame, TimerCallback callback, std::optional<TimerArgs> args);
    bool CheckExecute() override;

private:
    int _executeFrame;
    int _repeatFrame;
    int _curFrame = 0;
};

}  // namespace Base
