/*
 * Plays the server side of a game connection over TCP: it reads length-prefixed, RC4-encrypted
 * messages and answers them as the configured behaviour, or a command inside the message, says.
 * Start opens the listener and an acceptor thread, which gives each admitted connection a thread
 * of its own running Serve. When Serve returns, its thread only marks the connection done; joining
 * it and closing the socket is left to the acceptor or to Stop. _lock guards the connection list
 * and the recent messages, while the key and message index belong to one connection's thread.
 */
#include "app/serve/GameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/serve/Listener.h"
#include "net/Rc4.h"

namespace serve {

namespace {

constexpr char kCommand[] = "zorv:";

// Loops because send may take only part of the data. There is no deadline: a peer that stops
// reading blocks the thread until it reads again, leaves, or Stop shuts the socket down.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the process.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
    size_t off = 0;
    while (off < length) {
        const ssize_t n = send(fd, data + off, length - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

enum class ReadEnd { Whole, Closed, TimedOut };

// Reads exactly length bytes unless the stream ends, fails, or the deadline passes first.
ReadEnd ReadExactly(int fd, uint8_t* out, size_t length, Clock::time_point deadline) {
    size_t off = 0;
    while (off < length) {
        // Rounded up, so that a remainder of 0.4 ms still polls for 1 ms instead of counting as a
        // passed deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ReadEnd::TimedOut;
        pollfd p{fd, POLLIN, 0};
        // One wait is capped at a minute so that the value fits poll's int; a longer deadline
        // simply takes several rounds of the loop.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno != EINTR) return ReadEnd::Closed;
        if (ready <= 0) continue;
        const ssize_t n = recv(fd, out + off, length - off, 0);
        if (n == 0) return ReadEnd::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadEnd::Closed;
        }
        off += static_cast<size_t>(n);
    }
    return ReadEnd::Whole;
}

std::string Milliseconds(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

// Appends one frame to out, so several can be gathered for a single write. The prefix is
// little-endian and counts its own four bytes: a payload of 300 bytes gives 304, sent as 30 01 00
// 00. Unlike incoming messages, replies carry no trailing index byte.
void AppendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length, const std::vector<uint8_t>& key) {
    const uint32_t total = static_cast<uint32_t>(length + 4);
    const size_t at = out.size();
    out.resize(at + total);
    out[at] = static_cast<uint8_t>(total);
    out[at + 1] = static_cast<uint8_t>(total >> 8);
    out[at + 2] = static_cast<uint8_t>(total >> 16);
    out[at + 3] = static_cast<uint8_t>(total >> 24);
    if (length > 0) std::memcpy(out.data() + at + 4, payload, length);
    // The prefix stays unencrypted, so a receiver can find the frame's end before decrypting. The
    // key length goes before the data length; both are size_t, so swapping them would still
    // compile.
    Rc4::rc4_encrypt(key.data(), out.data() + at + 4, key.size(), length);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

std::optional<Behaviour> ParseBehaviour(const std::string& name) {
    static const std::pair<const char*, Behaviour> kNames[] = {
        {"echo", Behaviour::Echo},   {"change-key", Behaviour::ChangeKey}, {"send-n", Behaviour::SendN},
        {"split", Behaviour::Split}, {"close", Behaviour::Close},           {"stall", Behaviour::Stall},
        {"reset", Behaviour::Reset},
    };
    for (const auto& [text, value] : kNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// The inverse of ParseBehaviour, so the two lists of names must stay in step. Without a default
// case, compilers can warn when a new Behaviour is not handled here.
const char* BehaviourName(Behaviour behaviour) {
    switch (behaviour) {
        case Behaviour::Echo: return "echo";
        case Behaviour::ChangeKey: return "change-key";
        case Behaviour::SendN: return "send-n";
        case Behaviour::Split: return "split";
        case Behaviour::Close: return "close";
        case Behaviour::Stall: return "stall";
        case Behaviour::Reset: return "reset";
    }
    return "?";
}

// Takes upper and lower case digits without separators: "3fA0" gives the bytes 0x3f (3 * 16 + 15)
// and 0xa0. Empty text, an odd length or any other character gives nullopt, never a partial
// result.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
            value = value * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

// Held through unique_ptr in _connections, so its address stays the same when the vector moves its
// elements; the connection's thread keeps a reference to it.
struct GameServer::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    std::vector<uint8_t> key;
    // Empty until the first message, whose index may therefore be any value.
    std::optional<uint8_t> lastIndex;
};

GameServer::GameServer(GameServerOptions options) : _options(std::move(options)) {}

GameServer::~GameServer() { Stop(); }

// Called from the acceptor and from connection threads, so _options.log must cope with concurrent
// calls. Refuse logs while _lock is held, so the callback must not call RecentMessages or anything
// else that takes that lock.
void GameServer::Log(const std::string& line) const {
    if (_options.log) {
        _options.log(line);
    } else {
        std::fprintf(stderr, "zorv serve: %s\n", line.c_str());
    }
}

bool GameServer::Start() {
    Stop();
    auto fd = OpenListener(_options.host, _options.port, SOCK_STREAM);
    if (!fd) {
        Log("game server: " + fd.message());
        return false;
    }
    _listener = *fd;
    _port = BoundPort(_listener);
    // Stop leaves this flag set, so it must be cleared before the acceptor starts, or a restarted
    // server's AcceptLoop would return at once.
    _stopping.store(false);
    _acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: once the acceptor is joined, no connection can be added behind the swap. The
// list is then joined outside _lock, because a connection thread may still need that lock in Keep.
// Sockets are closed only after their threads have ended, so no thread uses a descriptor number
// that has been reused. A second call finds no listener and returns.
void GameServer::Stop() {
    if (_listener < 0) return;
    _stopping.store(true);
    if (_acceptor.joinable()) _acceptor.join();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(_lock);
        connections.swap(_connections);
    }
    for (auto& c : connections) shutdown(c->fd, SHUT_RDWR);  // ends blocked reads and writes
    for (auto& c : connections) {
        if (c->thread.joinable()) c->thread.join();
        close(c->fd);
    }
    close(_listener);
    _listener = -1;
}

// Each counter is loaded on its own, so under traffic the figures need not belong to the same
// instant. The values are positional and must follow the order of GameServerStats.
GameServerStats GameServer::stats() const {
    return {_nConnections.load(), _nMessages.load(), _nBytes.load(), _nBadLength.load(),
            _nBadIndex.load(),    _nRefused.load(),  _nTimedOut.load()};
}

std::vector<std::vector<uint8_t>> GameServer::RecentMessages() const {
    std::lock_guard<std::mutex> guard(_lock);
    return {_recent.begin(), _recent.end()};
}

void GameServer::Keep(const std::vector<uint8_t>& payload) {
    ++_nMessages;
    _nBytes += payload.size();
    std::lock_guard<std::mutex> guard(_lock);
    // The message is already counted at this point, even if it is not kept. One larger than the
    // whole byte budget is skipped, as it would otherwise push out everything including itself.
    if (payload.size() > _options.keepBytes || _options.keepMessages == 0) return;
    _recent.push_back(payload);
    _recentBytes += payload.size();
    // Drops the oldest until both limits hold. With keepBytes 10 and messages of 6 and 4 bytes
    // stored, adding 3 makes 13, so the 6 goes and 7 remain. The newest message always survives,
    // since it fits the budget alone.
    while (_recent.size() > _options.keepMessages || _recentBytes > _options.keepBytes) {
        _recentBytes -= _recent.front().size();
        _recent.pop_front();
    }
}

void GameServer::Refuse(int fd) {
    ++_nRefused;
    ++_refusedUnlogged;
    // One line a second at most, so that a client retrying in a loop cannot flood the log.
    const auto now = Clock::now();
    // A default time point means nothing was logged yet, so the first refusal is reported at once.
    // Refusals at 0, 0.2, 0.5 and 1.1 s give two lines, counting 1 and 3.
    if (_lastRefusalLog == Clock::time_point{} || now - _lastRefusalLog >= std::chrono::seconds(1)) {
        Log("game server: " + std::to_string(_refusedUnlogged) + " connection(s) refused, " +
            std::to_string(_options.maxConnections) + " already open");
        _refusedUnlogged = 0;
        _lastRefusalLog = now;
    }
    close(fd);
}

// The caller holds _lock. Joining under it cannot deadlock, because done is set after Serve has
// returned and the thread no longer needs the lock. After an erase the next element slides into
// position i, so i advances only when nothing was removed.
void GameServer::ReapFinished() {
    for (size_t i = 0; i < _connections.size();) {
        if (_connections[i]->done.load()) {
            _connections[i]->thread.join();
            close(_connections[i]->fd);
            _connections.erase(_connections.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void GameServer::AcceptLoop() {
    while (!_stopping.load()) {
        {
            std::lock_guard<std::mutex> guard(_lock);
            ReapFinished();
        }
        pollfd p{_listener, POLLIN, 0};
        // The short wait lets the loop notice _stopping and reap finished connections about every
        // 50 ms, even when no client arrives.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(_lock);
        ReapFinished();  // a connection that ended a moment ago leaves room
        if (static_cast<int>(_connections.size()) >= _options.maxConnections) {
            Refuse(fd);
            continue;
        }
        const int one = 1;
        // Without this, the single-byte writes of the split replies could be gathered into larger
        // segments before they reach the peer.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // A copy for each connection, so a key change on one leaves the others on the initial key.
        c->key.assign(Rc4::key.begin(), Rc4::key.end());
        Connection* raw = c.get();
        c->thread = std::thread([this, raw] {
            Serve(*raw);
            raw->done.store(true);
        });
        _connections.push_back(std::move(c));
        ++_nConnections;
    }
}

void GameServer::Serve(Connection& c) {
    std::vector<uint8_t> body;
    std::vector<uint8_t> out;
    bool changedKey = false;
    for (;;) {
        // Silence between messages ends at idleTimeout; a message started must be whole by frameTimeout.
        uint8_t prefix[4];
        // The first byte is read alone because it separates the two timeouts: before it the
        // connection is idle, after it a frame has begun.
        const ReadEnd first = ReadExactly(c.fd, prefix, 1, Clock::now() + _options.idleTimeout);
        if (first == ReadEnd::TimedOut) {
            ++_nTimedOut;
            Log("game server: no message for " + Milliseconds(_options.idleTimeout) + "; closing the connection");
        }
        if (first != ReadEnd::Whole) return;
        const auto frameDeadline = Clock::now() + _options.frameTimeout;
        ReadEnd end = ReadExactly(c.fd, prefix + 1, 3, frameDeadline);
        if (end == ReadEnd::Whole) {
            const uint32_t total = static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
                                   static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
            // The smallest frame is 5: four prefix bytes and the index, with an empty payload. The
            // check comes before the resize, so a peer's claimed length cannot force a huge
            // allocation. With a wrong length the next frame's start is unknown, hence the close.
            if (total < 5 || total > _options.maxMessage) {
                ++_nBadLength;
                Log("game server: message length " + std::to_string(total) + " refused; closing the connection");
                return;
            }
            body.resize(total - 4);
            end = ReadExactly(c.fd, body.data(), body.size(), frameDeadline);
        }
        if (end == ReadEnd::TimedOut) {
            ++_nTimedOut;
            Log("game server: a message not whole within " + Milliseconds(_options.frameTimeout) +
                "; closing the connection");
        }
        if (end != ReadEnd::Whole) return;
        Rc4::rc4_decrypt(c.key.data(), body.data(), c.key.size(), body.size());
        const uint8_t index = body.back();
        // The cast makes the index wrap: after 255 the sum is 256, which becomes 0. Without it the
        // comparison would be made as int and no byte could follow 255.
        if (c.lastIndex && index != static_cast<uint8_t>(*c.lastIndex + 1)) {
            ++_nBadIndex;
            Log("game server: message index " + std::to_string(index) + " after " + std::to_string(*c.lastIndex) +
                "; closing the connection");
            return;
        }
        c.lastIndex = index;
        // From here on body is the payload alone, so neither the kept message nor an echo contains
        // the index.
        body.pop_back();
        Keep(body);

        // A command names the behaviour for this one message and carries its arguments.
        Behaviour behaviour = _options.behaviour;
        int count = _options.count;
        size_t size = 0;
        std::vector<uint8_t> key = _options.newKey;
        std::vector<uint8_t> reply = body;
        std::optional<std::vector<uint8_t>> raw;
        bool rawSplit = false;
        const std::string text(body.begin(), body.end());
        if (text.rfind(kCommand, 0) == 0) {
            std::istringstream words(text.substr(sizeof kCommand - 1));
            std::string name;
            words >> name;
            if (name == "raw" || name == "raw-split") {
                std::string hex;
                words >> hex;
                raw = ParseHex(hex);
                rawSplit = name == "raw-split";
                // Invalid hexadecimal becomes an empty reply: raw stays set, nothing is sent, and
                // the connection goes on to the next message.
                if (!raw) raw = std::vector<uint8_t>{};
            } else if (const auto b = ParseBehaviour(name)) {
                behaviour = *b;
                if (behaviour == Behaviour::SendN) {
                    // Missing arguments leave the variables as they were, so a bare "zorv:send-n"
                    // uses _options.count and no padding. A count out of range sends nothing,
                    // while a size too large is cut so that prefix and payload fit maxMessage.
                    words >> count >> size;
                    if (count < 0 || count > 100000) count = 0;
                    if (size > _options.maxMessage - 4) size = _options.maxMessage - 4;
                } else if (behaviour == Behaviour::ChangeKey) {
                    // No key given: the server's own. A key that is not hexadecimal changes nothing.
                    std::string hex;
                    words >> hex;
                    if (!hex.empty()) {
                        if (const auto k = ParseHex(hex)) {
                            key = *k;
                        } else {
                            Log("game server: change-key refused, its key is not an even number of hexadecimal "
                                "digits; the key stays");
                            reply = Bytes("refused: change-key needs an even number of hexadecimal digits");
                            behaviour = Behaviour::Echo;
                        }
                    }
                }
            } else {
                reply = Bytes("unknown command " + name);
                behaviour = Behaviour::Echo;
            }
        } else if (behaviour == Behaviour::ChangeKey && changedKey) {
            behaviour = Behaviour::Echo;  // the server-wide change happens once per connection
        }

        out.clear();
        if (raw) {
            if (!rawSplit) {
                if (!WriteAll(c.fd, raw->data(), raw->size())) return;
            } else {
                for (uint8_t b : *raw) {
                    if (!WriteAll(c.fd, &b, 1)) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            }
            continue;
        }
        switch (behaviour) {
            case Behaviour::Echo:
                AppendFrame(out, reply.data(), reply.size(), c.key);
                if (!WriteAll(c.fd, out.data(), out.size())) return;
                break;
            case Behaviour::ChangeKey: {
                std::string hex;
                for (uint8_t b : key) {
                    char h[3];
                    std::snprintf(h, sizeof h, "%02x", b);
                    hex += h;
                }
                const std::vector<uint8_t> ack = Bytes("key " + hex);
                AppendFrame(out, ack.data(), ack.size(), c.key);  // the answer still under the old key
                if (!WriteAll(c.fd, out.data(), out.size())) return;
                // Takes effect after the acknowledgement is written, and for both directions. A
                // client must wait for that answer before using the new key, as a message sent
                // earlier under the old one would be decrypted wrongly. The message index carries
                // on across the change.
                c.key = key;
                changedKey = true;
                break;
            }
            case Behaviour::SendN:
                // Many messages in one write: "1/N", "2/N", ... padded with '.' to size.
                for (int i = 1; i <= count; ++i) {
                    std::vector<uint8_t> m = Bytes(std::to_string(i) + "/" + std::to_string(count));
                    if (m.size() < size) m.resize(size, '.');
                    AppendFrame(out, m.data(), m.size(), c.key);
                    // Keeps the buffer near 1 MiB however many messages are asked for. With count
                    // 70000 and size 12 each frame is 16 bytes, so the first write holds 65,536
                    // frames and the last one 4,464.
                    if (out.size() >= (1u << 20)) {
                        if (!WriteAll(c.fd, out.data(), out.size())) return;
                        out.clear();
                    }
                }
                if (!WriteAll(c.fd, out.data(), out.size())) return;
                break;
            case Behaviour::Split:
                AppendFrame(out, reply.data(), reply.size(), c.key);
                for (uint8_t b : out) {
                    if (!WriteAll(c.fd, &b, 1)) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                break;
            case Behaviour::Close:
                AppendFrame(out, reply.data(), reply.size(), c.key);
                // The result does not matter, since the connection ends either way. The shutdown
                // tells the peer at once, without waiting for the acceptor to close the socket.
                WriteAll(c.fd, out.data(), out.size());
                shutdown(c.fd, SHUT_RDWR);
                return;
            case Behaviour::Reset: {
                // A zero linger time makes the later close send the reset, normally when the
                // acceptor reaps this connection. Only the reading side is shut down here, because
                // shutting down writing would send an orderly end first.
                const linger hard{1, 0};  // close with a reset instead of an orderly end
                setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                shutdown(c.fd, SHUT_RD);
                return;
            }
            case Behaviour::Stall:
                // Neither answer nor read again; wait for the peer to leave or the server to stop.
                while (!_stopping.load()) {
                    // POLLIN is left out on purpose of the wait: unread data would wake poll at
                    // once and make this loop spin. The 50 ms limit lets it see _stopping.
                    pollfd p{c.fd, POLLRDHUP, 0};
                    if (poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
                }
                return;
        }
    }
}

}  // namespace serve
