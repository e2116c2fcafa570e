/*
 * Suspends on whichever alternative the target holds, then runs the callback if there is one.
 */
#include "platform/engine/scene/WaitThenCall.h"

#include "platform/engine/core/AsyncOperation.h"

namespace engine {

// Both parameters are taken by value, so the coroutine frame owns them across the wait.
Routine WaitThenCall(WaitTarget target, std::function<void()> callback) {
    if (auto* routine = std::get_if<Routine>(&target)) {
        co_await std::move(*routine);
    } else if (auto* operation = std::get_if<std::shared_ptr<AsyncOperation>>(&target)) {
        co_await *operation;
    } else if (auto* wait = std::get_if<WaitForSeconds>(&target)) {
        co_await *wait;
    } else {
        co_await NextFrame{};
    }
    if (callback) callback();
}

}  // namespace engine
