#pragma once
// Base::TimerManager: delayed and repeating callbacks run on the main thread, inside Update.
//
// The host object calls Update once per frame. Timers count wall-clock seconds (the engine clock)
// or frames (calls of Update). Add and RemoveTimer may be called from any thread; Update and the
// callbacks run on the main thread.
//
// Invariants:
//  - _timers keeps the order of adding; a pass checks timers in that order, including timers that
//    callbacks add during the pass.
//  - _removed only holds timers that are still in _timers; a marked timer is never checked again
//    and leaves _timers at the next pass. Removing a finished timer (or nullptr) does nothing.
//  - threadLoack guards both lists and the timers' membership flag; it is never held while a timer
//    is checked, so callbacks may add and remove timers.
//  - An exception from a callback leaves Update; the timers after it wait for the next pass. A
//    one-shot timer whose callback threw has already left the list and does not fire again.
//  - A pass in which no timer is added allocates nothing.
//  - Passes do not nest: Update called from a callback does nothing.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Singleton.h"
#include "base/Timer.h"

namespace Base {

class TimerManager : public Singleton<TimerManager> {
public:
    TimerManager() = default;
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Delays and intervals in seconds; frame counts in calls of Update. Callbacks may be empty.
    std::shared_ptr<Timer> AddDelayTimer(float delayTime, std::function<void()> callback);
    std::shared_ptr<Timer> AddDelayTimer(float delayTime, TimerCallback callback, TimerArgs args);
    std::shared_ptr<Timer> AddRepeatTimer(float delayTime, float repeatTime, std::function<void()> callback);
    std::shared_ptr<Timer> AddRepeatTimer(float delayTime, float repeatTime, TimerCallback callback, TimerArgs args);
    std::shared_ptr<Timer> AddFarmeTimer(int farmeCount, std::function<void()> callback);
    std::shared_ptr<Timer> AddFarmeTimer(int farmeCount, TimerCallback callback, TimerArgs args);
    std::shared_ptr<Timer> AddFarmeRepeatTimer(int delayFrame, int repeatFrame, std::function<void()> callback);
    std::shared_ptr<Timer> AddFarmeRepeatTimer(int delayFrame, int repeatFrame, TimerCallback callback, TimerArgs args);

    // Marks the timer: it never fires again and leaves the list at the next pass.
    void RemoveTimer(const std::shared_ptr<Timer>& timer);

    // One timer pass (main thread). A call from inside a callback returns at once: passes do not nest.
    void Update();

private:
    std::shared_ptr<Timer> Add(std::shared_ptr<Timer> timer);
    // Takes _timers[index] out of both lists; caller holds threadLoack.
    void DetachLocked(size_t index);

    std::vector<std::shared_ptr<Timer>> _timers;
    std::vector<std::shared_ptr<Timer>> _removed;
    bool _updating = false;  // main thread only
    static std::mutex threadLoack;
};

}  // namespace Base
