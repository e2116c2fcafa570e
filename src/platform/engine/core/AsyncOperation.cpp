/*
 * Carries an operation from pending to done and runs its callbacks. Once done is set it is not
 * cleared here, and callbacks added later run at once instead of being queued.
 */
#include "platform/engine/core/AsyncOperation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "platform/engine/core/Console.h"

namespace engine {
namespace {

// An exception is logged and goes no further, so one failing callback does not keep the others
// from running.
void RunCallback(const AsyncOperation::CompletedFn& fn, AsyncOperation& op) {
    try {
        fn(op);
    } catch (const std::exception& e) {
        Console::LogException(std::string("async operation callback: ") + e.what());
    } catch (...) {
        Console::LogException("async operation callback: unknown exception");
    }
}

}  // namespace

AsyncOperation::AsyncOperation() = default;
AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::SetProgress(float progress) {
    // NaN is refused here because clamp would let it through.
    if (isDone() || std::isnan(progress)) return;
    progress_.store(std::clamp(progress, 0.0f, 1.0f), std::memory_order_relaxed);
}

void AsyncOperation::Complete() {
    if (isDone()) return;
    progress_.store(1.0f, std::memory_order_relaxed);
    done_.store(true, std::memory_order_release);
    std::vector<CompletedFn> callbacks;
    // Taken out of the member, so the callbacks and whatever they capture are released when this
    // returns.
    callbacks.swap(callbacks_);
    for (const CompletedFn& fn : callbacks) RunCallback(fn, *this);
}

void AsyncOperation::OnCompleted(CompletedFn callback) {
    if (!callback) return;
    if (isDone()) {
        RunCallback(callback, *this);
        return;
    }
    callbacks_.push_back(std::move(callback));
}

}  // namespace engine
