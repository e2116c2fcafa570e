// The receive path over loopback: socket, receive thread, ring, Run, RC4 and the script's
// "DispatchServerMsg" (a Lua function called through its bound handle with the payload), against
// one loop that reads the same bytes with recv and deciphers them with OpenSSL's RC4.
// Messages per second with the server writing as fast as it can, and the latency from the
// server's write to the callback with one message in flight.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "net/LuaPBChannel.h"
#include "net/Rc4.h"
#include "net/TCPClient.h"
#include "platform/engine/core/Console.h"
#include "platform/luabind/Environment.h"
#include "platform/luabind/Handles.h"
#include "support/OpensslRc4.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs two receivers behind one interface over identical, already enciphered messages: the
// project's TCP client with a Lua callback, and a bare recv loop. Each measurement opens a
// listener, starts the receiver on its port, accepts the connection and writes from a second
// thread while the calling thread pumps until the expected count has arrived. A message is a
// four-byte length that counts itself, then a payload enciphered separately with the shared key.
// Times are steady-clock nanoseconds, comparable between the two threads.
int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Owns a listening loopback socket for one measurement and closes it on destruction.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        // The port was zero at bind, so the system picked a free one; getsockname reads it back in
        // network byte order.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

// send may accept only part of the data, so the loop continues from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return instead of SIGPIPE, and an error ends the write
// quietly.
void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return;
        p += k;
        n -= static_cast<size_t>(k);
    }
}

// count messages with payload bytes each; the payload starts with its sequence number.
struct Messages {
    size_t frame;
    std::vector<uint8_t> bytes;
    // The payload must hold at least the four-byte sequence number. With 64 bytes a frame is 68:
    // bytes 0 to 3 hold the value 68, 4 to 7 the sequence and 8 to 67 filler, with message i
    // starting at 68 * i.
    Messages(size_t count, size_t payload) : frame(payload + 4), bytes(count * (payload + 4)) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t* m = bytes.data() + i * frame;
            const uint32_t total = static_cast<uint32_t>(frame);
            std::memcpy(m, &total, 4);
            const uint32_t seq = static_cast<uint32_t>(i);
            std::memcpy(m + 4, &seq, 4);
            for (size_t k = 8; k < frame; ++k) m[k] = static_cast<uint8_t>(k);
            // Enciphering comes last and covers the sequence and filler in place; the length stays
            // readable so that a receiver can split the stream first.
            Rc4::rc4_encrypt(Rc4::key.data(), m + 4, Rc4::keylen, payload);
        }
    }
};

// One receiving side: Start connects it, Pump delivers what has arrived to the callback.
class Receiver {
public:
    using Dispatch = std::function<void(const uint8_t*, size_t)>;
    virtual ~Receiver() = default;
    virtual void Start(int port, Dispatch dispatch) = 0;
    virtual void Pump() = 0;
};

class Ours final : public Receiver {
public:
    Ours() {
        _lua.DoString("received = 0\nfunction DispatchServerMsg(payload) received = received + #payload end", "bench");
        // The script must have run by now, since it defines the function this handle is bound to.
        _script = _lua.GetHandle<luabind::DispatchServerMsg>("DispatchServerMsg");
    }
    void Start(int port, Dispatch dispatch) override {
        // As the host object wires it: the payload goes to the script, then to the measurement.
        _channel = std::make_unique<Base::LuaPBChannel>(
            &_client, [this, dispatch = std::move(dispatch)](const uint8_t* payload, size_t length) {
                _script(std::span<const uint8_t>(payload, length));
                // Called after the script returns, so the latency figure includes the Lua call.
                dispatch(payload, length);
            });
        // The channel is attached before connecting, so it is in place when the first bytes can
        // arrive.
        _client.SetPBChannel(_channel.get());
        if (!_client.Connect("127.0.0.1", port)) throw std::runtime_error("connect failed");
    }
    void Pump() override { _client.Run(); }

private:
    // Declared before the handle, so the environment is destroyed after it.
    luabind::Environment _lua;
    luabind::DispatchServerMsg _script;
    Base::TCPClient _client;
    std::unique_ptr<Base::LuaPBChannel> _channel;
};

class Anchor final : public Receiver {
public:
    ~Anchor() override {
        if (_fd >= 0) close(_fd);
    }
    void Start(int port, Dispatch dispatch) override {
        _dispatch = std::move(dispatch);
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    }
    void Pump() override {
        // MSG_DONTWAIT makes an idle Pump return at once instead of blocking. New bytes go behind
        // the incomplete message kept from the last call.
        const ssize_t n = recv(_fd, _buf.data() + _held, _buf.size() - _held, MSG_DONTWAIT);
        if (n <= 0) return;
        _held += static_cast<size_t>(n);
        size_t at = 0;
        // Delivers each complete message in the buffer. With 68-byte frames and 150 bytes held,
        // two are delivered, at reaches 136 and the remaining 14 bytes wait for the next call.
        while (_held - at >= 4) {
            uint32_t total;
            std::memcpy(&total, _buf.data() + at, 4);
            if (_held - at < total) break;
            // The key is passed for each message because each payload was enciphered on its own;
            // the four length bytes are left out.
            _rc4.Apply(Rc4::key.data(), Rc4::keylen, _buf.data() + at + 4, total - 4);
            _dispatch(_buf.data() + at + 4, total - 4);
            at += total;
        }
        // The remainder can overlap its destination, which memmove allows and memcpy does not.
        std::memmove(_buf.data(), _buf.data() + at, _held - at);
        _held -= at;
    }

private:
    int _fd = -1;
    std::vector<uint8_t> _buf = std::vector<uint8_t>(1u << 20);
    size_t _held = 0;
    testsupport::OpensslRc4Cipher _rc4;
    Dispatch _dispatch;
};

// Messages per second, the server writing all of them at once.
double Throughput(Receiver& r, const Messages& m, size_t count) {
    Listener l;
    std::atomic<size_t> got{0};
    r.Start(l.port, [&](const uint8_t*, size_t) { got.fetch_add(1, std::memory_order_relaxed); });
    // The listen backlog lets a connect complete before accept is called, so one thread can do
    // both in turn.
    const int server = accept(l.fd, nullptr, nullptr);
    const auto t0 = Clock::now();
    std::thread writer([&] { WriteAll(server, m.bytes.data(), count * m.frame); });
    while (got.load(std::memory_order_relaxed) < count) r.Pump();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The writer uses the server socket, so it must finish before the socket is closed.
    writer.join();
    close(server);
    return static_cast<double>(count) / s;
}

// Median seconds from the server's write to the callback, one message in flight.
double Latency(Receiver& r, const Messages& m, size_t count) {
    Listener l;
    std::vector<std::atomic<int64_t>> written(count);
    std::vector<int64_t> latency(count);
    std::atomic<size_t> got{0};
    r.Start(l.port, [&](const uint8_t* p, size_t) {
        uint32_t seq;
        std::memcpy(&seq, p, 4);
        latency[seq] = Now() - written[seq].load(std::memory_order_acquire);
        // Stored after the latency entry, and as seq + 1: message 0 sets got to 1, which ends the
        // writer's wait for i = 0 and lets it send message 1.
        got.store(seq + 1, std::memory_order_release);
    });
    const int server = accept(l.fd, nullptr, nullptr);
    std::thread writer([&] {
        for (size_t i = 0; i < count; ++i) {
            // Stamped before the write, so the time spent in send counts towards the latency.
            written[i].store(Now(), std::memory_order_release);
            WriteAll(server, m.bytes.data() + i * m.frame, m.frame);
            while (got.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        }
    });
    while (got.load(std::memory_order_acquire) < count) r.Pump();
    writer.join();
    close(server);
    std::sort(latency.begin(), latency.end());
    return static_cast<double>(latency[count / 2]) * 1e-9;
}

// Takes the best of three rounds, highest rate and lowest latency, to lessen disturbance from the
// rest of the machine. A new receiver is made for each measurement because Start opens a new
// connection. The latency runs use the first 2,000 messages, so count must not be smaller.
void Compare(size_t payload, size_t count) {
    const Messages m(count, payload);
    double ours = 0, anchor = 0, oursLat = 1e300, anchorLat = 1e300;
    for (int round = 0; round < 3; ++round) {
        {
            Ours r;
            ours = std::max(ours, Throughput(r, m, count));
        }
        {
            Anchor r;
            anchor = std::max(anchor, Throughput(r, m, count));
        }
        {
            Ours r;
            oursLat = std::min(oursLat, Latency(r, m, 2000));
        }
        {
            Anchor r;
            anchorLat = std::min(anchorLat, Latency(r, m, 2000));
        }
    }
    // 64 is labelled "64 B" and 4096 "4 KiB".
    const std::string size = payload < 1024 ? std::to_string(payload) + " B" : std::to_string(payload / 1024) + " KiB";
    bench::Report("TCP receive to DispatchServerMsg, " + size + " messages", ours, "recv + OpenSSL RC4 loop", anchor, "msg/s",
                  bench::Kind::Rate);
    bench::Report("TCP write-to-DispatchServerMsg latency (median), " + size, oursLat * 1e6, "recv + OpenSSL RC4 loop",
                  anchorLat * 1e6, "us", bench::Kind::Cost);
}

}  // namespace

ZORV_BENCH(net_receive) {
    // Checked before any measurement, since the anchor's cipher depends on it.
    if (!testsupport::OpensslRc4Cipher().available())
        throw std::runtime_error("OpenSSL legacy provider with RC4 is not available");
    engine::Console::SetEcho(false);
    Compare(64, 200000);
    Compare(4096, 20000);
}
