#pragma once
// An operation that finishes on a later frame: its done flag, its progress from 0 to 1 and the
// callbacks to run when it completes. Loaders of bundles, scenes and requests derive from it.
// Routines wait for it with `co_await op` (op a std::shared_ptr to it).
//
// Progress may be reported from any thread; Complete() and OnCompleted() belong to the main
// thread, where the callbacks run.
#include <atomic>
#include <functional>
#include <vector>

namespace engine {

class AsyncOperation {
public:
    using CompletedFn = std::function<void(AsyncOperation&)>;

    AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;
    virtual ~AsyncOperation();

    bool isDone() const { return done_.load(std::memory_order_acquire); }
    float progress() const { return progress_.load(std::memory_order_relaxed); }
    // Clamped to [0, 1]; ignored once done.
    void SetProgress(float progress);

    // Done, progress 1, then the callbacks in the order they were added. Later calls do nothing.
    void Complete();
    // Runs at completion, or at once when already done.
    void OnCompleted(CompletedFn callback);

private:
    std::atomic<bool> done_{false};
    std::atomic<float> progress_{0.0f};
    std::vector<CompletedFn> callbacks_;
};

}  // namespace engine
