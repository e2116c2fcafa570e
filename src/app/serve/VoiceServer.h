#pragma once
// VoiceServer: the development voice service on loopback, the peer of the voice SDK
// (platform/voice; Wire.h gives the frames).
//
// Rooms: an EnterRoom is checked before anything else happens: the room must be a decimal number
// (kErrInvalidRoom), and the authentication buffer must carry this server's app ID
// (kErrAuthWrongApp), be signed with its key (kErrAuthBadKey), not have expired (kErrAuthExpired)
// and name the same room and user as the request (kErrAuthWrongScope). A refusal is answered with
// its code and the connection closed. A member gets the users already in the room as one
// Endpoints "entered" event, and every member hears of others entering and leaving. A member's
// MicFrame goes to every other member of its room as a VoiceFrame with the sender's user ID;
// ExitRoom is answered and the connection closed; a connection that ends is a member leaving.
//
// Voice messages: Upload, Download and SpeechToText show a buffer without a room and are served
// from the message store (voice/VoiceMessageStore.h: missing IDs, files over the limit and files
// that are not voice messages are refused with its codes) and the recogniser
// (voice/SpeechToText.h), one request per connection.
//
// No peer holds the server: a connection that sends no whole frame within idleTimeout before it is
// in a room is closed, and writes to a peer that does not read give up after sendTimeout and end
// that peer. One thread accepts; each connection has a thread of its own; Stop ends them all,
// which the members see as the server going away.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/serve/voice/SpeechToText.h"
#include "app/serve/voice/VoiceMessageStore.h"

namespace serve {

struct VoiceServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    uint32_t appId = 0;
    std::string key;            // the account's key; never logged
    std::string messageFolder;  // where uploaded messages are kept
    size_t maxMessageBytes = voice::kDefaultMessageLimit;
    int maxConnections = 256;
    std::chrono::milliseconds idleTimeout{30000};
    std::chrono::milliseconds sendTimeout{3000};
    std::function<void(const std::string&)> log;  // default: standard error
};

struct VoiceServerStats {
    uint64_t connections = 0;
    uint64_t entered = 0;    // room entries accepted
    uint64_t refused = 0;    // entries and requests refused (authentication, room, store)
    uint64_t relayed = 0;    // voice frames sent on to other members
    uint64_t uploads = 0;    // messages stored
    uint64_t downloads = 0;  // messages sent back
    uint64_t texts = 0;      // speech-to-text answers
};

class VoiceServer {
public:
    explicit VoiceServer(VoiceServerOptions options);
    ~VoiceServer();
    VoiceServer(const VoiceServer&) = delete;
    VoiceServer& operator=(const VoiceServer&) = delete;

    // False, with the reason logged, when the port or the message folder cannot be had.
    bool Start();
    void Stop();
    int port() const { return _port; }
    VoiceServerStats stats() const;
    // The users in a room now, in the order they entered.
    std::vector<std::string> Members(const std::string& room) const;

private:
    struct Peer;
    struct Connection;
    void AcceptLoop();
    void Serve(Connection& c);
    // Answers one frame; false when the connection is to end.
    bool Handle(Connection& c, uint8_t type, const std::vector<uint8_t>& body);
    bool EnterRoom(Connection& c, const std::vector<uint8_t>& body);
    void LeaveRoom(Connection& c);
    bool AnswerMessage(Connection& c, uint8_t type, const std::vector<uint8_t>& body);
    // The code refusing a buffer for (room, user), or 0.
    int CheckAuth(const std::vector<uint8_t>& buffer, const std::string& room, const std::string& user) const;
    void Log(const std::string& line) const;

    VoiceServerOptions _options;
    std::optional<voice::VoiceMessageStore> _store;
    std::unique_ptr<voice::SpeechToText> _speech;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptor;
    mutable std::mutex _lock;  // connections and rooms
    std::vector<std::unique_ptr<Connection>> _connections;
    std::map<std::string, std::vector<std::shared_ptr<Peer>>> _rooms;
    std::atomic<uint64_t> _nConnections{0}, _nEntered{0}, _nRefused{0}, _nRelayed{0}, _nUploads{0}, _nDownloads{0},
        _nTexts{0};
};

}  // namespace serve
