/*
 * Runs queued shares one after another on a thread of its own. DoAction and Dispose change the
 * state under the lock and then signal; Run wakes, works through the front share unlocked, removes
 * it and reports it done.
 */
#include "base/TraverseThrad.h"

#include <exception>
#include <utility>

#include "log/Debugger.h"

TraverseThrad::TraverseThrad() : _thread([this] { Run(); }) {}

TraverseThrad::~TraverseThrad() {
    Dispose();
    Join();
}

void TraverseThrad::DoAction(Share share) {
    {
        std::lock_guard<std::mutex> lock(_lockObj);
        _tempObjs.push_back(std::move(share));
    }
    _haveData.notify_one();
}

void TraverseThrad::Dispose() {
    {
        std::lock_guard<std::mutex> lock(_lockObj);
        _runing = false;
    }
    _haveData.notify_one();
}

void TraverseThrad::Join() {
    // A thread that joins itself would deadlock, so a call from the worker returns without
    // waiting.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id()) _thread.join();
}

bool TraverseThrad::finish() {
    std::lock_guard<std::mutex> lock(_lockObj);
    return _tempObjs.empty();
}

void TraverseThrad::Run() {
    std::unique_lock<std::mutex> lock(_lockObj);
    for (;;) {
        // Disposal alone does not end the loop: shares still queued are processed first.
        _haveData.wait(lock, [this] { return !_tempObjs.empty() || !_runing; });
        if (_tempObjs.empty()) return;  // disposed with nothing left to do
        // Only this thread removes shares, so the front stays put while the lock is released.
        Share& share = _tempObjs.front();
        lock.unlock();
        for (const void* element : share.elements) {
            try {
                if (*share.action) (*share.action)(element);
            } catch (const std::exception& e) {
                Debugger::LogError(e.what());
            } catch (...) {
                Debugger::LogError("TraverseThrad: the action threw a non-standard exception");
            }
        }
        // Moved out because pop_front destroys the share. The call comes after the removal and
        // without the lock, so it may use this worker's queue.
        std::function<void()> onDone = std::move(share.onDone);
        lock.lock();
        _tempObjs.pop_front();
        lock.unlock();
        if (onDone) onDone();
        lock.lock();
    }
}
