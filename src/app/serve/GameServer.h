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
// One thread accepts; each connection has a thread of its own. Stop ends them all.
#include <atomic>
#include <cstdint>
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
    std::function<void(const std::string&)> log;  // default: standard error
};

struct GameServerStats {
    uint64_t connections = 0;
    uint64_t messages = 0;
    uint64_t badLength = 0;
    uint64_t badIndex = 0;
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
    // Every payload received so far, in order (all connections).
    std::vector<std::vector<uint8_t>> Received() const;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(Connection& connection);
    void Log(const std::string& line) const;

    GameServerOptions _options;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptor;
    mutable std::mutex _lock;  // _connections, _received
    std::vector<std::unique_ptr<Connection>> _connections;
    std::vector<std::vector<uint8_t>> _received;
    std::atomic<uint64_t> _nConnections{0}, _nMessages{0}, _nBadLength{0}, _nBadIndex{0};
};

}  // namespace serve
