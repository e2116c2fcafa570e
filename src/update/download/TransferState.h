#pragma once
// TransferState: what a downloader's transfer thread shares with the threads that poll it, and
// the thread itself. finish, error and process may be read from any thread while a transfer runs.
//
// One object serves successive transfers: Start stops and joins the previous one first, so two
// transfers of one downloader never overlap. Start and Stop belong to the downloader's owner; on
// the transfer thread itself (inside a data callback) they cannot join and refuse.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Base {

class TransferState {
public:
    TransferState() = default;
    ~TransferState();
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    // Resets finish, error and the counters and runs body on a new thread; false (nothing started)
    // when called on the transfer thread.
    bool Start(std::function<void()> body);
    // Cancels the running transfer and waits for its thread.
    void Stop();
    bool OnTransferThread() const;

    // HttpGet's cancel flag: raised by Stop, cleared by Start.
    const std::atomic<bool>* cancelFlag() const { return &_cancel; }
    bool cancelled() const { return _cancel.load(); }

    bool finish() const { return _finish.load(); }
    // The connection is done with and only storing is left; wakes WaitForFinishAfter like a finish.
    bool received() const { return _received.load(); }
    void SetReceived();
    // Marks the transfer finished and wakes every thread in WaitForFinishAfter.
    void SetFinish();
    // How many transfers of the process have finished so far. A poller takes it before looking at
    // its transfers, then waits with it, so a finish between the look and the wait is not missed.
    static uint64_t FinishCount();
    // Returns when a transfer finishes (or has received its body) after `seen`, or after `most`,
    // whichever is first.
    static void WaitForFinishAfter(uint64_t seen, std::chrono::milliseconds most);

    // The CRC-32 of the stored file, when the transfer computed it while the bytes arrived (a whole
    // file written from its start and stored as received); nothing otherwise.
    std::optional<uint32_t> crc() const;
    void SetCrc(uint32_t crc);
    std::optional<std::string> error() const;
    void SetError(std::string text);

    // downloaded / total, at most 1 (a total the server did not give stays 1).
    float process() const;
    void SetTotal(int64_t bytes) { _totalSize.store(bytes > 0 ? bytes : 1); }
    void AddDownloaded(int64_t bytes) { _downloadSize.fetch_add(bytes); }
    int64_t downloaded() const { return _downloadSize.load(); }
    int64_t total() const { return _totalSize.load(); }

private:
    std::atomic<bool> _finish{false};
    std::atomic<bool> _received{false};
    std::atomic<bool> _cancel{false};
    std::atomic<int64_t> _downloadSize{0};
    std::atomic<int64_t> _totalSize{1};
    std::atomic<bool> _hasCrc{false};
    std::atomic<uint32_t> _crc{0};
    mutable std::mutex _lock;  // guards _error
    std::optional<std::string> _error;
    std::thread _thread;
    std::atomic<std::thread::id> _transferId{};  // the running transfer's thread, read on any thread
};

}  // namespace Base
