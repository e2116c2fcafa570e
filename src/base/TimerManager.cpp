/*
 * Keeps the list of live timers and walks it once per pass, running whatever is due. The Add
 * functions build a timer and append it under the lock, while RemoveTimer only records a mark,
 * which leaves the erasing to Update. Update takes the lock to pick or detach an entry and
 * releases it around CheckExecute, so an index, not an iterator, carries its position across
 * callbacks that may grow the vector.
 */
#include "base/TimerManager.h"

#include <algorithm>
#include <utility>

namespace Base {
namespace {

// An empty callback must stay empty: wrapped in the lambda it would look callable to
// Timer::Execute and throw std::bad_function_call when the timer fires.
TimerCallback IgnoreArgs(std::function<void()> callback) {
    if (!callback) return {};
    return [callback = std::move(callback)](const TimerArgs&) { callback(); };
}

}  // namespace

std::mutex TimerManager::threadLoack;

std::shared_ptr<Timer> TimerManager::AddDelayTimer(float delayTime, std::function<void()> callback) {
    return Add(std::make_shared<DelayTimer>(delayTime, IgnoreArgs(std::move(callback)), std::nullopt));
}

std::shared_ptr<Timer> TimerManager::AddDelayTimer(float delayTime, TimerCallback callback, TimerArgs args) {
    return Add(std::make_shared<DelayTimer>(delayTime, std::move(callback), std::move(args)));
}

std::shared_ptr<Timer> TimerManager::AddRepeatTimer(float delayTime, float repeatTime, std::function<void()> callback) {
    return Add(std::make_shared<RepeatTimer>(delayTime, repeatTime, IgnoreArgs(std::move(callback)), std::nullopt));
}

std::shared_ptr<Timer> TimerManager::AddRepeatTimer(float delayTime, float repeatTime, TimerCallback callback,
                                                    TimerArgs args) {
    return Add(std::make_shared<RepeatTimer>(delayTime, repeatTime, std::move(callback), std::move(args)));
}

std::shared_ptr<Timer> TimerManager::AddFarmeTimer(int farmeCount, std::function<void()> callback) {
    return Add(std::make_shared<FrameTimer>(farmeCount, IgnoreArgs(std::move(callback)), std::nullopt));
}

std::shared_ptr<Timer> TimerManager::AddFarmeTimer(int farmeCount, TimerCallback callback, TimerArgs args) {
    return Add(std::make_shared<FrameTimer>(farmeCount, std::move(callback), std::move(args)));
}

std::shared_ptr<Timer> TimerManager::AddFarmeRepeatTimer(int delayFrame, int repeatFrame,
                                                         std::function<void()> callback) {
    return Add(
        std::make_shared<FrameRepeatTimer>(delayFrame, repeatFrame, IgnoreArgs(std::move(callback)), std::nullopt));
}

std::shared_ptr<Timer> TimerManager::AddFarmeRepeatTimer(int delayFrame, int repeatFrame, TimerCallback callback,
                                                         TimerArgs args) {
    return Add(std::make_shared<FrameRepeatTimer>(delayFrame, repeatFrame, std::move(callback), std::move(args)));
}

// The flag and the list entry change under one lock, so RemoveTimer on another thread sees both or
// neither. The list holds its own reference, so dropping the returned handle does not cancel the
// timer.
std::shared_ptr<Timer> TimerManager::Add(std::shared_ptr<Timer> timer) {
    std::lock_guard<std::mutex> lock(threadLoack);
    timer->_listed = true;
    _timers.push_back(timer);
    return timer;
}

void TimerManager::RemoveTimer(const std::shared_ptr<Timer>& timer) {
    if (!timer) return;
    std::lock_guard<std::mutex> lock(threadLoack);
    // A finished timer is no longer listed: a mark for it would never be cleared.
    if (!timer->_listed) return;
    // One mark per timer, since DetachLocked erases a single mark and a duplicate would stay
    // behind.
    if (std::find(_removed.begin(), _removed.end(), timer) == _removed.end()) _removed.push_back(timer);
}

// The raw pointer is used only before the last erase, which may release the final reference to the
// timer.
void TimerManager::DetachLocked(size_t index) {
    Timer* timer = _timers[index].get();
    timer->_listed = false;
    if (!_removed.empty()) {
        const auto mark = std::find_if(_removed.begin(), _removed.end(), [&](const auto& t) { return t.get() == timer; });
        if (mark != _removed.end()) _removed.erase(mark);
    }
    _timers.erase(_timers.begin() + static_cast<std::ptrdiff_t>(index));
}

void TimerManager::Update() {
    // Only the pass erases from _timers, so the entry at `index` stays put (and alive) while its
    // timer is checked outside the lock; other threads only append.
    if (_updating) return;
    _updating = true;
    // Resets the flag on return and on a throw alike; if it stayed set, every later pass would
    // return at once.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{_updating};

    size_t index = 0;
    for (;;) {
        Timer* timer;
        {
            std::lock_guard<std::mutex> lock(threadLoack);
            // The size is read again on each round, so timers appended by callbacks are reached in
            // this same pass.
            if (index >= _timers.size()) return;
            timer = _timers[index].get();
            if (!timer) {
                _timers.erase(_timers.begin() + static_cast<std::ptrdiff_t>(index));
                continue;
            }
            // Looked up just before the check, so a timer removed by an earlier callback of this
            // pass no longer fires.
            if (!_removed.empty() &&
                std::find_if(_removed.begin(), _removed.end(), [&](const auto& t) { return t.get() == timer; }) !=
                    _removed.end()) {
                // The index stays as it is after a detach: with A, B, C and B taken out at 1, C
                // moves to 1 and is next.
                DetachLocked(index);
                continue;
            }
        }
        bool finished = false;
        try {
            finished = timer->CheckExecute();
        } catch (...) {
            // A repeating timer never sets this flag, so it stays listed with its next due point
            // already set.
            if (timer->_fired) {
                std::lock_guard<std::mutex> lock(threadLoack);
                DetachLocked(index);
            }
            throw;
        }
        if (finished) {
            std::lock_guard<std::mutex> lock(threadLoack);
            DetachLocked(index);
        } else {
            ++index;
        }
    }
}

}  // namespace Base
