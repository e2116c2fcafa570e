#pragma once
// RoomServer: the development UDP room server on loopback.
//
// A handshake (type 0, player ID; optionally a room ID at offset 9, room 0 otherwise) makes the
// sender's endpoint a member of that room and is answered with a 9-byte handshake. A ping
// (type 1) is sent back unchanged, so the send time stays at offset 5. AAC frames (type 2) and
// voice keys (type 3) from a member go unchanged to every other member of its room. Datagrams
// whose length field is wrong, of unknown types, too short for their type, or from endpoints
// that never shook hands are dropped and counted. Members silent for memberTimeout are dropped.
// Everything the server sends goes through the shaping (RoomShaping.h): none by default.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/serve/RoomShaping.h"

namespace serve {

struct RoomServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::chrono::milliseconds memberTimeout{10000};
    size_t maxMembers = 1024;
    RoomShaping shaping;
    std::function<void(const std::string&)> log;  // default: standard error
};

struct RoomServerStats {
    uint64_t handshakes = 0;
    uint64_t pings = 0;
    uint64_t relayed = 0;  // datagrams sent on to other members
    uint64_t dropped = 0;
    uint64_t shapedDrops = 0;  // lost on purpose by the shaping
    uint64_t duplicates = 0;   // sent twice by the shaping
};

class RoomServer {
public:
    explicit RoomServer(RoomServerOptions options = {});
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    bool Start();
    void Stop();
    int port() const { return _port; }
    RoomServerStats stats() const;

private:
    void Loop();
    void Log(const std::string& line) const;

    RoomServerOptions _options;
    int _socket = -1;
    int _port = 0;
    std::atomic<bool> _running{false};
    std::thread _thread;
    std::atomic<uint64_t> _handshakes{0}, _pings{0}, _relayed{0}, _dropped{0}, _shapedDrops{0}, _duplicates{0};
};

}  // namespace serve
