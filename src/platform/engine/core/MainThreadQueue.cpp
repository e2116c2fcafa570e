/*
 * Gathers callables from other threads under a lock and runs them in batches on the thread that
 * calls Drain. Drain swaps the two lists under the lock and runs the batch without it, so work may
 * Post without deadlock. A separate atomic records which thread is the main one.
 */
#include "platform/engine/core/MainThreadQueue.h"

#include <exception>
#include <string>

#include "platform/engine/core/Console.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

struct MainThreadQueue::State {
    mutable std::mutex lock;
    std::vector<std::function<void()>> queued;
    std::vector<std::function<void()>> running;  // reused between drains
};

MainThreadQueue::MainThreadQueue() : state_(new State) {}

MainThreadQueue& MainThreadQueue::Instance() {
    static MainThreadQueue* queue = new MainThreadQueue;  // workers may post during shutdown
    return *queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
    // An empty function would throw when Drain called it.
    if (!work) return;
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->queued.push_back(std::move(work));
}

size_t MainThreadQueue::Drain() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->running.swap(state_->queued);
    }
    const size_t n = state_->running.size();
    for (auto& work : state_->running) {
        // One failing item is reported like any callback error and does not hold back the rest.
        try {
            work();
        } catch (const std::exception& e) {
            Console::LogException(e.what());
        } catch (...) {
            Console::LogException("unknown exception in main-thread work");
        }
    }
    // Must be empty before the next swap, or finished work would return to the queue and run
    // again. Clearing keeps the capacity for reuse.
    state_->running.clear();
    return n;
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->queued.size();
}

namespace {
std::atomic<std::thread::id> gMainThread{};
}

void MarkMainThread() {
    std::thread::id none{};
    // A default id stands for no thread, so the exchange succeeds for the first caller and later
    // calls change nothing.
    gMainThread.compare_exchange_strong(none, std::this_thread::get_id());
}

bool IsMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

}  // namespace engine
