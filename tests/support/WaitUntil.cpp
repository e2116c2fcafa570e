/*
 * Polls a condition on the calling thread until it holds or time runs out.
 */
#include "support/WaitUntil.h"

#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read before step and done, so even a zero timeout gets one full try.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (step) step();
        if (done()) return true;
        if (late) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testsupport
