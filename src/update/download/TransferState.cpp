/*
 * Runs one transfer at a time on its own thread and publishes its progress through atomics, with
 * the error text behind a mutex. Start ends the previous transfer, resets the state and launches
 * the body, which reports through the setters. SetReceived and SetFinish also raise one
 * process-wide counter, so a single wait covers every transfer. Stop raises the cancel flag and
 * joins, so it lasts until the body returns.
 */
#include "update/download/TransferState.h"

#include <algorithm>
#include <condition_variable>

#include "log/Debugger.h"

namespace Base {

namespace {

// Shared by every transfer of the process; never destroyed, since a transfer thread may still end
// while the process runs its static destructors.
struct FinishSignal {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t count = 0;
};

FinishSignal& Finishes() {
    static FinishSignal* signal = new FinishSignal;
    return *signal;
}

}  // namespace

TransferState::~TransferState() { Stop(); }

bool TransferState::Start(std::function<void()> body) {
    if (OnTransferThread()) {
        Debugger::LogError("a download cannot restart itself from its own transfer thread");
        return false;
    }
    // The old body must have ended before the resets, or it could still write into the new
    // transfer's state.
    Stop();
    _cancel.store(false);
    _finish.store(false);
    _received.store(false);
    _hasCrc.store(false);
    _downloadSize.store(0);
    _totalSize.store(1);
    {
        std::lock_guard<std::mutex> guard(_lock);
        _error.reset();
    }
    _thread = std::thread([this, body = std::move(body)] {
        // Set by the new thread before body runs, so a Start or Stop made from inside body is
        // recognised.
        _transferId.store(std::this_thread::get_id());
        body();
    });
    return true;
}

void TransferState::Stop() {
    if (!_thread.joinable() || OnTransferThread()) return;
    _cancel.store(true);
    _thread.join();
    // A thread id may be reused once its thread is joined, so a stale one could make an unrelated
    // thread pass for the transfer.
    _transferId.store(std::thread::id{});
}

namespace {

void Signal() {
    FinishSignal& s = Finishes();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.count;
    }
    s.changed.notify_all();
}

}  // namespace

void TransferState::SetReceived() {
    _received.store(true);
    Signal();
}

void TransferState::SetFinish() {
    _finish.store(true);
    Signal();
}

uint64_t TransferState::FinishCount() {
    FinishSignal& s = Finishes();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.count;
}

void TransferState::WaitForFinishAfter(uint64_t seen, std::chrono::milliseconds most) {
    FinishSignal& s = Finishes();
    std::unique_lock<std::mutex> lock(s.lock);
    s.changed.wait_for(lock, most, [&] { return s.count != seen; });
}

std::optional<uint32_t> TransferState::crc() const {
    if (!_hasCrc.load()) return std::nullopt;
    return _crc.load();
}

void TransferState::SetCrc(uint32_t crc) {
    // The value goes in before the flag, so a reader that sees the flag finds the value already
    // stored.
    _crc.store(crc);
    _hasCrc.store(true);
}

bool TransferState::OnTransferThread() const { return _transferId.load() == std::this_thread::get_id(); }

std::optional<std::string> TransferState::error() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _error;
}

void TransferState::SetError(std::string text) {
    std::lock_guard<std::mutex> guard(_lock);
    _error = std::move(text);
}

float TransferState::process() const {
    const double fraction = static_cast<double>(_downloadSize.load()) / static_cast<double>(_totalSize.load());
    return static_cast<float>(std::min(1.0, fraction));
}

}  // namespace Base
