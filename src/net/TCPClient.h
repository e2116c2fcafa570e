#pragma once
// Base::TCPClient: the one stream connection to the game server.
//
// Threads: Connect, Close, Run and SendStream belong to the main thread. While connected, one
// receive thread of the client's own reads the socket into a 1 MiB array and pushes each chunk
// into the ring; it is the ring's only producer, Run its only consumer. _state and
// _circularBufferFull are single atomic words written by one side and read by the other.
//
// States: Init -> OK (Connect) -> Close (Close, the peer's end of stream, a reconnect) or Error
// (a socket error while receiving). Connect may be called from any state and always starts from
// a fresh socket, an empty ring and the channel's default key.
//
// Complete messages already in the ring when the peer closes or resets are still handed out by
// Run; after a local Close nothing more is handed out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/CircularBuffer.h"

namespace Base {

class IPBChannel;
class MemoryStream;

class TCPClient {
public:
    enum class State : int32_t { OK = 0, Init = 1, Close = 2, Timeout = 3, InvalidMsg = 4, Error = 5 };
    static const char* StateName(State state);

    struct Options {
        uint32_t ringSize = 1u << 20;
        uint32_t recvBufferSize = 1u << 20;
        std::chrono::milliseconds fullRetryInterval{100};  // between offers of a chunk to a full ring
        std::chrono::milliseconds connectTimeout{10000};
        std::chrono::milliseconds sendTimeout{10000};  // a peer that stops reading fails the send
    };

    TCPClient();
    explicit TCPClient(const Options& options);
    ~TCPClient();
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // How many times in a row a received chunk is offered to a full ring without any of it going in
    // before the rest is dropped (<= 0: at once). Each wait is Options::fullRetryInterval.
    std::atomic<int> TryCountOfRecvBufferFull{100};

    // Blocks until connected. On failure logs, leaves the client closed, keeps the reason in
    // LastError and returns false.
    bool Connect(const std::string& serverIp, int port);
    void Close();
    bool Connected() const;
    State GetState() const { return _state.load(std::memory_order_acquire); }
    const std::string& LastError() const { return _lastError; }

    IPBChannel* Channel() const { return _pbChannel; }
    void SetPBChannel(IPBChannel* channel) { _pbChannel = channel; }

    // The frame pump: up to five complete messages to the channel, all of them once the ring has
    // been full since the last Connect.
    void Run();
    // Writes the whole stream (offset 0 to its length). False unless connected or on a socket error.
    bool SendStream(const MemoryStream& stream);

    bool CircularBufferFull() const { return _circularBufferFull.load(std::memory_order_acquire); }
    uint32_t BufferedBytes() const { return _handleBuffer.Length(); }

private:
    void ReceiveLoop(int fd);
    // Offers one chunk to the ring with the retry rule; false when (the rest of) it was dropped.
    bool PushChunk(const uint8_t* bytes, uint32_t len);
    void StopReceiving();

    Options _options;
    int _socket = -1;
    std::atomic<State> _state{State::Init};
    std::atomic<bool> _circularBufferFull{false};
    std::atomic<bool> _closing{false};
    std::atomic<bool> _localClose{false};
    std::atomic<bool> _producerWaiting{false};
    std::unique_ptr<uint8_t[]> _recvBuffer;
    CircularBuffer _handleBuffer;
    IPBChannel* _pbChannel = nullptr;
    std::thread _receiver;
    std::mutex _wakeLock;
    std::condition_variable _wake;
    std::string _lastError;
};

}  // namespace Base
