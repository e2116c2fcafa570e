#pragma once
// Inside the voice SDK: one client connection to the voice server, run by a thread of its own.
//
// The thread connects (a refused or unreachable server ends the connection with kErrNetwork),
// then waits on the socket and a wake-up descriptor at once: it writes what Send queued and hands
// every frame it reads to onFrame. When the server closes, the stream breaks or the connect fails,
// onClosed runs once with the reason. Both handlers run on the connection's thread and must only
// hand their work on (the SDK queues it for its poll). Close() from the owner stops the thread
// without calling onClosed; after Close (or the destructor) no handler runs any more.
//
// Nothing here blocks its caller: connect, reads and writes all happen on the thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/Wire.h"

namespace voice {

class FrameConnection {
public:
    using FrameHandler = std::function<void(wire::Frame frame)>;
    using ClosedHandler = std::function<void(int code, const std::string& reason)>;

    FrameConnection(std::string host, int port, FrameHandler onFrame, ClosedHandler onClosed);
    ~FrameConnection();
    FrameConnection(const FrameConnection&) = delete;
    FrameConnection& operator=(const FrameConnection&) = delete;

    // Queues a frame's bytes (FrameWriter::Finish). A droppable frame (voice) is dropped instead
    // when more than kMaxQueuedDroppable frames wait; false then, or after the end.
    bool Send(std::vector<uint8_t> frame, bool droppable = false);
    // Ends the connection once what is queued is written (or the server is gone).
    void FinishAndClose();
    // Stops at once; joins the thread.
    void Close();

    static constexpr size_t kMaxQueuedDroppable = 25;  // half a second of 20 ms voice frames

private:
    void Run();
    bool Connect(int& fd, std::string& reason);
    void Wake();
    void End(int code, const std::string& reason);

    const std::string host_;
    const int port_;
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;  // everything below
    std::deque<std::vector<uint8_t>> queue_;
    bool finishing_ = false;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace voice
