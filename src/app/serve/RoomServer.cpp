/*
 * Relays UDP datagrams between endpoints that share a room, on one background thread. Start opens
 * the socket and launches Loop, which waits in poll, releases delayed datagrams, then parses and
 * answers at most one incoming datagram per turn. The member table and the shaper are locals of
 * Loop and need no lock; other threads see only the atomic counters and the running flag.
 */
#include "app/serve/RoomServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/serve/Listener.h"
#include "app/serve/RoomShaper.h"
#include "net/IPEndPoint.h"
#include "net/RoomDatagram.h"

namespace serve {

namespace {

struct Member {
    Base::IPEndPoint endpoint;
    int32_t playerId;
    int32_t roomId;
    std::chrono::steady_clock::time_point lastSeen;
};

}  // namespace

RoomServer::RoomServer(RoomServerOptions options) : _options(std::move(options)) {}

RoomServer::~RoomServer() { Stop(); }

void RoomServer::Log(const std::string& line) const {
    if (_options.log) {
        _options.log(line);
    } else {
        std::fprintf(stderr, "zorv serve: %s\n", line.c_str());
    }
}

bool RoomServer::Start() {
    Stop();
    auto fd = OpenListener(_options.host, _options.port, SOCK_DGRAM);
    if (!fd) {
        Log("room server: " + fd.message());
        return false;
    }
    _socket = *fd;
    _port = BoundPort(_socket);
    // Set before the thread exists, since Loop would return at once if it read false.
    _running.store(true);
    _thread = std::thread([this] { Loop(); });
    return true;
}

void RoomServer::Stop() {
    // The order matters: Loop uses _socket until it returns, so the descriptor is closed only
    // after the join. Loop notices the flag after a poll of at most 20 ms. Repeated calls are
    // harmless, but the log callback must not call this from Loop's thread, which cannot join
    // itself.
    _running.store(false);
    if (_thread.joinable()) _thread.join();
    if (_socket >= 0) close(_socket);
    _socket = -1;
}

RoomServerStats RoomServer::stats() const {
    return {_handshakes.load(), _pings.load(), _relayed.load(), _dropped.load(), _shapedDrops.load(), _duplicates.load()};
}

// Each run starts with no members and a newly seeded shaper; datagrams still delayed when the loop
// ends are never sent.
void RoomServer::Loop() {
    std::vector<Member> members;
    std::vector<uint8_t> buf(65536);
    RoomShaper shaper(_options.shaping);
    const RoomShaper::SendFunction sendNow = [this](const Base::IPEndPoint& to, const uint8_t* data, size_t len) {
        sendto(_socket, data, len, 0, reinterpret_cast<const sockaddr*>(&to.addr), to.length);
    };
    auto sendTo = [&](const Base::IPEndPoint& to, const uint8_t* data, size_t len) {
        shaper.Send(to, data, len, std::chrono::steady_clock::now(), sendNow);
        // The shaper's own counts are plain integers, so they are copied into atomics for stats to
        // read from other threads.
        _shapedDrops.store(shaper.dropped());
        _duplicates.store(shaper.duplicated());
    };
    while (_running.load()) {
        // Wake for the next delayed datagram, or every 20 ms to see Stop.
        int timeoutMs = 20;
        if (const auto due = shaper.NextDue()) {
            // Rounded up so that poll does not wake early and spin: 0.4 ms left becomes 1 ms, not
            // 0. An overdue datagram gives 0, and one due in 35 ms gives 20.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
            timeoutMs = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 20));
        }
        pollfd p{_socket, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        // Runs before the test of ready, because delayed datagrams must leave on a timeout too.
        shaper.Flush(std::chrono::steady_clock::now(), sendNow);
        if (ready <= 0) continue;
        Base::IPEndPoint from;
        from.length = sizeof from.addr;
        const ssize_t n = recvfrom(_socket, buf.data(), buf.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from.addr), &from.length);
        if (n < 0) continue;
        // With MSG_TRUNC, n is the datagram's full size even when buf held only part of it, so it
        // is capped to the bytes really there.
        const size_t length = static_cast<size_t>(n) > buf.size() ? buf.size() : static_cast<size_t>(n);
        const auto now = std::chrono::steady_clock::now();
        // Must come before the sender lookup, as erasing moves elements. A member returning after
        // too long a silence is already gone here and has to shake hands again.
        std::erase_if(members, [&](const Member& m) { return now - m.lastSeen > _options.memberTimeout; });

        const auto d = Base::ParseRoomDatagram(buf.data(), length);
        if (!d) {
            ++_dropped;
            continue;
        }
        Member* sender = nullptr;
        for (Member& m : members) {
            if (m.endpoint == from) sender = &m;
        }
        switch (static_cast<Base::UDPMessageType>(d->type)) {
            case Base::UDPMessageType::Handshake: {
                // Only a new endpoint counts against maxMembers; a known one keeps its entry and
                // may change player or room by another handshake.
                if (!sender) {
                    if (members.size() >= _options.maxMembers) {
                        ++_dropped;
                        Log("room server: member table full; handshake from " + from.ToString() + " dropped");
                        continue;
                    }
                    members.push_back({from, d->playerId, d->roomId, now});
                    sender = &members.back();
                }
                sender->playerId = d->playerId;
                sender->roomId = d->roomId;
                sender->lastSeen = now;
                ++_handshakes;
                // Bytes 0-3 hold the total length, byte 4 the type and bytes 5-8 the player ID.
                uint8_t reply[9];
                Base::WriteInt32LE(reply, 9);
                reply[4] = static_cast<uint8_t>(Base::UDPMessageType::Handshake);
                Base::WriteInt32LE(reply + 5, d->playerId);
                sendTo(from, reply, sizeof reply);
                break;
            }
            case Base::UDPMessageType::Ping:
                // Strangers get their echo too, but a ping makes no one a member.
                if (sender) sender->lastSeen = now;
                ++_pings;
                sendTo(from, buf.data(), length);
                break;
            case Base::UDPMessageType::AACBuffer:
            case Base::UDPMessageType::VoiceKey:
                if (!sender) {
                    ++_dropped;
                    break;
                }
                sender->lastSeen = now;
                for (const Member& m : members) {
                    if (&m == sender || m.roomId != sender->roomId) continue;
                    sendTo(m.endpoint, buf.data(), length);
                    // Counts one per recipient, before the shaper's verdict: a frame in a room of
                    // three adds 2.
                    ++_relayed;
                }
                break;
            default:
                ++_dropped;
                break;
        }
    }
}

}  // namespace serve
