#pragma once
// RoomShaper: applies the room server's shaping (RoomShaping.h) to every datagram the server sends
// (handshake answers, ping echoes, relayed frames and keys).
//
// Per datagram, in this order and from one random stream seeded by `seed` (so the same traffic
// gives the same decisions on every run): dropped with dropPercent; otherwise sent once, and a
// second time with duplicatePercent. Each copy leaves after delayMs plus a uniform 0..jitterMs.
// Without `reorder` a copy never leaves before one queued earlier for the same endpoint (jitter
// then only bunches datagrams up); with it each copy keeps its own time, so jitter reorders.
//
// One thread (the server's) calls everything.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "app/serve/RoomShaping.h"
#include "net/IPEndPoint.h"

namespace serve {

class RoomShaper {
public:
    using Clock = std::chrono::steady_clock;
    using SendFunction = std::function<void(const Base::IPEndPoint& to, const uint8_t* bytes, size_t length)>;

    explicit RoomShaper(RoomShaping shaping);

    // Sends at once what needs no delay; queues the rest.
    void Send(const Base::IPEndPoint& to, const uint8_t* bytes, size_t length, Clock::time_point now,
              const SendFunction& send);
    // Sends every queued datagram that is due.
    void Flush(Clock::time_point now, const SendFunction& send);
    // When the next queued datagram is due; nothing when none is queued.
    std::optional<Clock::time_point> NextDue() const;

    uint64_t dropped() const { return _dropped; }
    uint64_t duplicated() const { return _duplicated; }

private:
    struct Pending {
        Clock::time_point due;
        uint64_t order;
        Base::IPEndPoint to;
        std::vector<uint8_t> bytes;
        bool operator>(const Pending& other) const { return due != other.due ? due > other.due : order > other.order; }
    };
    bool Chance(double percent);
    Clock::duration DrawDelay();

    RoomShaping _shaping;
    std::mt19937_64 _random;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> _queue;
    std::map<std::string, Clock::time_point> _lastDue;  // per endpoint, to keep order without reorder
    uint64_t _order = 0;
    uint64_t _dropped = 0;
    uint64_t _duplicated = 0;
};

}  // namespace serve
