/*
 * Keeps one TCP connection whose bytes are received on a thread of its own and delivered by
 * whoever calls Run. ReceiveLoop reads the socket and PushChunk puts the bytes into the ring
 * _handleBuffer; Run cuts messages out of it for _pbChannel, while SendStream writes straight to
 * the socket. The two sides share the ring, the atomic state and flags, and the _wakeLock and
 * _wake pair on which the receiver waits when the ring is full. Connect starts the receiver and
 * Close joins it, so the ring is cleared and the socket replaced only after a Close.
 */
#include "net/TCPClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/Debugger.h"
#include "net/IPBChannel.h"
#include "net/MessageCutter.h"
#include "net/NetworkHelper.h"

namespace Base {

namespace {

std::string ErrnoText(int err) { return std::string(std::strerror(err)); }

// 1500 ms becomes 1 s and 500000 us; tv_usec has to stay below one million.
timeval ToTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// Non-blocking connect bounded by timeout, then back to blocking. Returns 0 or an errno value.
int ConnectWithin(int fd, const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout) {
    // The flags are kept so that blocking mode can be restored on success and failure alike;
    // ReceiveLoop and SendStream count on blocking calls.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (connect(fd, addr, len) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&p, 1, static_cast<int>(timeout.count()));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                err = ETIMEDOUT;
            } else if (ready < 0) {
                err = errno;
            } else {
                // A ready socket only means that the attempt has ended; SO_ERROR tells whether it
                // succeeded (0) or why it failed.
                socklen_t elen = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen);
            }
        }
    }
    fcntl(fd, F_SETFL, flags);
    return err;
}

}  // namespace

const char* TCPClient::StateName(State state) {
    switch (state) {
        case State::OK: return "OK";
        case State::Init: return "Init";
        case State::Close: return "Close";
        case State::Timeout: return "Timeout";
        case State::InvalidMsg: return "InvalidMsg";
        case State::Error: return "Error";
    }
    return "Unknown";
}

TCPClient::TCPClient() : TCPClient(Options{}) {}

TCPClient::TCPClient(const Options& options)
    : _options(options),
      _recvBuffer(new uint8_t[options.recvBufferSize == 0 ? 1 : options.recvBufferSize]),
      _handleBuffer(options.ringSize) {
    // A chunk must fit the ring in one piece, or it could never be pushed.
    if (_options.recvBufferSize == 0 || _options.recvBufferSize > _handleBuffer.Capacity()) {
        _options.recvBufferSize = _handleBuffer.Capacity();
        _recvBuffer.reset(new uint8_t[_options.recvBufferSize]);
    }
}

// The receiver must be joined before the members it uses go away, and destroying a joinable
// std::thread would end the program.
TCPClient::~TCPClient() { Close(); }

void TCPClient::StopReceiving() {
    {
        std::lock_guard<std::mutex> guard(_wakeLock);
        // Set under _wakeLock so that a receiver which has just tested the flag in PushChunk
        // cannot miss the notify before it sleeps.
        _closing.store(true, std::memory_order_release);
    }
    _wake.notify_all();
    // The shutdown makes a blocked recv return, without which the join could wait for ever. The
    // descriptor is closed only after the join, so its number cannot be reused while the receiver
    // still reads from it.
    if (_socket >= 0) shutdown(_socket, SHUT_RDWR);
    if (_receiver.joinable()) _receiver.join();
    if (_socket >= 0) close(_socket);
    _socket = -1;
}

void TCPClient::Close() {
    if (_socket < 0) return;
    StopReceiving();
    // Run uses _localClose to tell a close made here, after which it delivers nothing, from the
    // peer's.
    _localClose.store(true, std::memory_order_release);
    _state.store(State::Close, std::memory_order_release);
}

bool TCPClient::Connected() const { return _socket >= 0 && GetState() == State::OK; }

bool TCPClient::Connect(const std::string& serverIp, int port) {
    Close();
    // With a LuaPBChannel this drops a key the scripts set, so a new connection starts on the
    // default key.
    if (_pbChannel) _pbChannel->ResetKey();
    _circularBufferFull.store(false, std::memory_order_release);
    _handleBuffer.Clear();  // the receive thread is stopped: no producer now
    _lastError.clear();

    std::string address;
    AddressFamily family = AddressFamily::InterNetwork;
    NetworkHelper::GetIPType(serverIp, address, family);

    auto fail = [&](const std::string& why) {
        _lastError = why;
        Debugger::LogError("TCPClient connect to " + serverIp + ":" + std::to_string(port) + " failed: " + why);
        _localClose.store(true, std::memory_order_release);
        _state.store(State::Close, std::memory_order_release);
        return false;
    };
    if (port <= 0 || port > 65535) return fail("invalid port " + std::to_string(port));

    sockaddr_storage storage{};
    socklen_t len = 0;
    if (family == AddressFamily::InterNetworkV6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1) return fail("invalid IPv6 address " + address);
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1) return fail("invalid IPv4 address " + address);
        len = sizeof(sockaddr_in);
    }

    // ss_family shares its place with sin_family and sin6_family, so it holds the family stored
    // just above.
    const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail(ErrnoText(errno));
    const int err = ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&storage), len, _options.connectTimeout);
    if (err != 0) {
        close(fd);
        return fail(ErrnoText(err));
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // messages are small and wait for answers
    const timeval sendTimeout = ToTimeval(_options.sendTimeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    _socket = fd;
    // ReceiveLoop leaves when the state is not OK or when _closing is set after a recv, so both
    // are settled before the thread starts.
    _closing.store(false, std::memory_order_release);
    _localClose.store(false, std::memory_order_release);
    _state.store(State::OK, std::memory_order_release);
    try {
        _receiver = std::thread([this, fd] { ReceiveLoop(fd); });
    } catch (const std::exception& e) {
        Debugger::LogException(e);
        close(fd);
        _socket = -1;
        return fail("cannot start the receive thread");
    }
    return true;
}

bool TCPClient::PushChunk(const uint8_t* bytes, uint32_t len) {
    // What fits goes in at once and the rest waits for room: a chunk as large as the ring could
    // otherwise never enter while the ring holds the first bytes of a message it completes.
    const int tries = TryCountOfRecvBufferFull.load(std::memory_order_relaxed);
    uint32_t done = 0;
    int failed = 0;
    while (done < len) {
        // With 300 bytes of room and a 1000-byte chunk, 300 go in now and done becomes 300; the
        // other 700 follow as Run makes room.
        const uint32_t n = std::min(_handleBuffer.Space(), len - done);
        if (n > 0 && _handleBuffer.Push(bytes + done, n)) {
            done += n;
            if (done == len) return true;
            failed = 0;
        }
        // Run reads this flag and then cuts without its limit of five messages.
        _circularBufferFull.store(true, std::memory_order_release);
        if (tries <= 0) break;
        {
            // The pump wakes the wait early once it has made room.
            std::unique_lock<std::mutex> lock(_wakeLock);
            // Tells Run that a waiter is there, so it takes the lock only when needed. Should a
            // notify be missed, the wait still ends after fullRetryInterval.
            _producerWaiting.store(true, std::memory_order_seq_cst);
            _wake.wait_for(lock, _options.fullRetryInterval, [this] {
                return _closing.load(std::memory_order_acquire) || _handleBuffer.Space() > 0;
            });
            _producerWaiting.store(false, std::memory_order_relaxed);
        }
        if (_closing.load(std::memory_order_acquire)) return false;
        // Counts the waits since bytes last went in: with tries at 3, the third such wait ends the
        // attempt.
        if (++failed >= tries) break;
    }
    Debugger::LogColor("FF0000FF", "wait msg time out!");
    return false;
}

void TCPClient::ReceiveLoop(int fd) {
    for (;;) {
        if (GetState() != State::OK) {
            if (!_closing.load(std::memory_order_acquire)) Debugger::LogError("TCPClient state is not OK!");
            return;
        }
        const ssize_t n = recv(fd, _recvBuffer.get(), _options.recvBufferSize, 0);
        // Checked before n is looked at, so that a recv ended by StopReceiving does not pass for
        // the peer's close.
        if (_closing.load(std::memory_order_acquire)) return;
        // The reason is logged before the state is published, so whoever sees the state sees why.
        if (n == 0) {
            Debugger::LogError("TCPClient receive failed!!");
            _state.store(State::Close, std::memory_order_release);
            return;
        }
        if (n < 0) {
            // Saved at once, because the logging calls may change errno.
            const int err = errno;
            if (err == EINTR) continue;
            Debugger::LogError(std::string("TCPClient error : ") + StateName(State::Error));
            Debugger::LogException(ErrnoText(err));
            _state.store(State::Error, std::memory_order_release);
            return;
        }
        PushChunk(_recvBuffer.get(), static_cast<uint32_t>(n));
    }
}

void TCPClient::Run() {
    const State state = GetState();
    if (state != State::OK) {
        // After the peer's close the messages that arrived whole are still delivered.
        if (state == State::Init || _localClose.load(std::memory_order_acquire) || _handleBuffer.Length() == 0) return;
    }
    // The limit bounds the work of one call: 12 whole messages in the ring take three calls,
    // handling 5, 5 and 2.
    const CutOutcome out =
        CutMessages(_handleBuffer, _pbChannel, 5, _circularBufferFull.load(std::memory_order_acquire));
    if (out.handled > 0 && _producerWaiting.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> guard(_wakeLock);  // orders the wake after the waiter's check
        _wake.notify_one();
    }
    if (out.result == CutResult::Unframeable) {
        // No message can be that long: the stream is out of step for good.
        Debugger::LogError("Invalid msg[len=" + std::to_string(out.badLength) + "]");
        // Close stores State::Close, so Error has to be stored after it. Close also sets
        // _localClose, which makes the next Run return instead of cutting the bytes still in the
        // ring.
        Close();
        _state.store(State::Error, std::memory_order_release);
    }
}

bool TCPClient::SendStream(const MemoryStream& stream) {
    if (GetState() != State::OK || _socket < 0) return false;
    // Sends from the first byte up to Length() whatever the position is; LuaPBChannel::SendBuffer
    // leaves it at 4, behind the prefix.
    const uint8_t* data = stream.Data();
    const size_t length = stream.Length();
    size_t offset = 0;
    while (offset < length) {
        // One call may take only a part: if 600 of 1000 bytes go, offset becomes 600 and the next
        // round offers 400. MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising
        // SIGPIPE, which by default ends the process.
        const ssize_t n = send(_socket, data + offset, length - offset, MSG_NOSIGNAL);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            Debugger::LogError("TCPClient send fail");
            // On this blocking socket EAGAIN means that the SO_SNDTIMEO set in Connect ran out.
            Debugger::LogException(err == EAGAIN || err == EWOULDBLOCK ? std::string("send timed out") : ErrnoText(err));
            return false;
        }
        offset += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace Base
