#pragma once
// Waiting for what another thread does, with a deadline, so that a fault fails the test instead of
// hanging it. The one way the tests wait: no fixed sleeps, no loops without an end.
#include <chrono>
#include <functional>

namespace testsupport {

// Long enough for a loaded machine or a sanitizer build; a wait only lasts this long when it fails.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Runs step (when given) and then asks done, about every millisecond, until done holds or timeout
// has passed; done is asked once more after the deadline. True when done held.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
               std::chrono::milliseconds timeout = kWaitLimit);
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return WaitUntil(done, {}, timeout);
}

}  // namespace testsupport
