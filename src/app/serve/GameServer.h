#pragma once
// GameServer: the development game server on loopback, the peer of the client's TCP channel.
//
// It reads the client's framing: 4-byte little-endian total length, body enciphered with RC4 from
// a fresh state (the build's default key until a key change), payload followed by the client's
// message index byte. The first index on a connection sets the count; every later one must be the
// previous plus one, modulo 256. A length below 5 or above maxMessage, or an index out of step,
// is logged and ends the connection. Answers use the same framing without the index byte.
//
// Every ordinary message is answered by the server's behaviour. A payload "zorv:<behaviour> ..."
// is a command that applies a behaviour to that one message (see README, "Development servers").
// A "zorv:change-key" whose key is not hexadecimal is refused and answered so; the key stays.
//
// No peer holds the server: a connection silent for idleTimeout between messages, or whose message
// is not whole within frameTimeout of its first byte, is closed. A full server (maxConnections)
// closes new connections at once and says so in the log, at most once a second, while the open
// ones are served on. Only counts and a bounded tail of the newest messages are kept.
//
// One thread accepts; each connection has a thread of its own. Stop ends them all.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace serve {

enum class Behaviour { Echo, ChangeKey, SendN, Split, Close, Stall, Reset };
std::optional<Behaviour> ParseBehaviour(const std::string& name);
const char* BehaviourName(Behaviour behaviour);
// Hex text to bytes; nothing when it is empty, of odd length or not hexadecimal.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text);

struct GameServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    Behaviour behaviour = Behaviour::Echo;
    int count = 3;                                         // send-n
    std::vector<uint8_t> newKey = {1, 2, 3, 4, 5, 6, 7, 8};  // change-key
    uint32_t maxMessage = 1u << 20;                        // the client's ring holds no more
    int maxConnections = 64;
    std::chrono::milliseconds idleTimeout{60000};   // between messages
    std::chrono::milliseconds frameTimeout{10000};  // from a message's first byte to its last
    size_t keepMessages = 32;                       // the tail RecentMessages gives ...
    size_t keepBytes = 256 * 1024;                  // ... and its bytes in all
    std::function<void(const std::string&)> log;  // default: standard error
};

struct GameServerStats {
    uint64_t connections = 0;
    uint64_t messages = 0;
    uint64_t bytes = 0;  // payload bytes of those messages
    uint64_t badLength = 0;
    uint64_t badIndex = 0;
    uint64_t refused = 0;   // connections closed at once because the server was full
    uint64_t timedOut = 0;  // connections closed for silence or for a message that stalled
};

class GameServer {
public:
    explicit GameServer(GameServerOptions options = {});
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    bool Start();
    void Stop();
    int port() const { return _port; }
    GameServerStats stats() const;
    // The newest payloads received (all connections), oldest first: at most keepMessages of them,
    // together at most keepBytes (a payload larger than that is counted, not kept).
    std::vector<std::vector<uint8_t>> RecentMessages() const;

private:
    struct Connection;
    void AcceptLoop();
    void ReapFinished();  // with _lock held: finished connections leave the table
    void Serve(Connection& connection);
    void Keep(const std::vector<uint8_t>& payload);
    void Refuse(int fd);
    void Log(const std::string& line) const;

    GameServerOptions _options;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptor;
    mutable std::mutex _lock;  // _connections, _recent, _recentBytes
    std::vector<std::unique_ptr<Connection>> _connections;
    std::deque<std::vector<uint8_t>> _recent;
    size_t _recentBytes = 0;
    // Refusals since the last one logged (the acceptor's own).
    uint64_t _refusedUnlogged = 0;
    std::chrono::steady_clock::time_point _lastRefusalLog{};
    std::atomic<uint64_t> _nConnections{0}, _nMessages{0}, _nBytes{0}, _nBadLength{0}, _nBadIndex{0}, _nRefused{0},
        _nTimedOut{0};
};

}  // namespace serve
