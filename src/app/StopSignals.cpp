/*
 * Keeps the last stop signal in one atomic number that the handler writes and ordinary code polls
 * through Received.
 */
#include "app/StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Relaxed order is enough because the number is the whole message: no other data is published with
// it.
extern "C" void RecordStopSignal(int signal) { gReceived.store(signal, std::memory_order_relaxed); }

}  // namespace

void StopSignals::Install() {
    struct sigaction action {};
    action.sa_handler = &RecordStopSignal;
    sigemptyset(&action.sa_mask);
    // The flags hold for each signal separately, so a SIGINT leaves the SIGTERM handler in place.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignals::Received() { return gReceived.load(std::memory_order_relaxed); }

int StopSignals::ExitStatus(int signal) { return 128 + signal; }

const char* StopSignals::Name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a stop signal";
    }
}
