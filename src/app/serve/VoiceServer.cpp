/*
 * Relays live voice between clients in numbered rooms and answers requests to store, fetch or
 * transcribe voice messages. One thread accepts connections, and each connection has its own
 * thread that cuts the incoming bytes into frames and acts on them. A connection either enters a
 * room and stays, or makes a single message request and is closed. The lists of connections and
 * rooms share one lock, which is not held while sending to clients; each client's socket has a
 * send lock of its own, since several threads may write to it.
 */
#include "app/serve/VoiceServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/serve/Listener.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/Wire.h"

namespace serve {

namespace {

namespace wire = ::voice::wire;
using wire::FrameType;

}  // namespace

// One connected client. Shared with the rooms, which send to it from other connections' threads;
// the socket is closed when the last holder lets go, so nobody writes to a reused descriptor.
struct VoiceServer::Peer {
    int fd = -1;
    std::string user;
    std::string room;  // empty until entered
    std::mutex sendLock;
    bool broken = false;  // a write failed or timed out: nothing more is sent

    ~Peer() {
        if (fd >= 0) close(fd);
    }
    // The lock is held for the whole frame, because the system may take only part of it at a time
    // and another thread's frame would otherwise land in the middle.
    void Send(const std::vector<uint8_t>& frame) {
        std::lock_guard<std::mutex> hold(sendLock);
        size_t sent = 0;
        while (!broken && sent < frame.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // could end the whole process.
            const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // This includes the send timeout set in AcceptLoop. Part of the frame may already
                // be out, so the receiver could not find the start of the next one, and the
                // connection cannot be used again.
                broken = true;
                shutdown(fd, SHUT_RDWR);  // its own thread sees the end and leaves the room
            }
        }
    }
};

struct VoiceServer::Connection {
    std::shared_ptr<Peer> peer;
    std::thread thread;
    // Set by the thread as its last step, which tells AcceptLoop that joining it will not wait for
    // long. The thread must be joined before this object goes, since destroying a joinable
    // std::thread terminates the process.
    std::atomic<bool> done{false};
};

VoiceServer::VoiceServer(VoiceServerOptions options) : _options(std::move(options)) {}

VoiceServer::~VoiceServer() { Stop(); }

// Called from the accepting thread and from the connections' threads with no lock of its own, so a
// log function given in the options must cope with calls at the same time.
void VoiceServer::Log(const std::string& line) const {
    if (_options.log) {
        _options.log(line);
    } else {
        std::fprintf(stderr, "zorv serve: %s\n", line.c_str());
    }
}

bool VoiceServer::Start() {
    // A running server is stopped first, so Start also serves as a restart.
    Stop();
    auto store = voice::VoiceMessageStore::Open(_options.messageFolder, _options.maxMessageBytes);
    if (!store) {
        Log("voice server: " + store.message());
        return false;
    }
    _store.emplace(std::move(store.value()));
    if (!_speech) _speech = std::make_unique<voice::SpeechToText>();
    auto fd = OpenListener(_options.host, _options.port, SOCK_STREAM);
    if (!fd) {
        Log("voice server: " + fd.message());
        return false;
    }
    _listener = *fd;
    _port = BoundPort(_listener);
    // Must be cleared before the thread starts: after an earlier Stop it is still true, and
    // AcceptLoop would return at once.
    _stopping = false;
    _acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void VoiceServer::Stop() {
    // A negative listener means not running, which makes a second Stop, or the destructor's after
    // an explicit one, do nothing.
    if (_listener < 0) return;
    _stopping = true;
    // The accepting thread goes first, so that no connection can be added after the list is taken
    // below.
    if (_acceptor.joinable()) _acceptor.join();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> hold(_lock);
        // The list is moved out so that the joins run without the lock. A connection's thread
        // takes that lock in LeaveRoom, and joining it while holding the lock would deadlock.
        connections.swap(_connections);
    }
    for (auto& c : connections) shutdown(c->peer->fd, SHUT_RDWR);  // ends blocked reads and writes
    for (auto& c : connections) {
        if (c->thread.joinable()) c->thread.join();
    }
    {
        std::lock_guard<std::mutex> hold(_lock);
        _rooms.clear();
    }
    close(_listener);
    _listener = -1;
}

VoiceServerStats VoiceServer::stats() const {
    return {_nConnections.load(), _nEntered.load(),   _nRefused.load(), _nRelayed.load(),
            _nUploads.load(),     _nDownloads.load(), _nTexts.load()};
}

std::vector<std::string> VoiceServer::Members(const std::string& room) const {
    std::lock_guard<std::mutex> hold(_lock);
    std::vector<std::string> users;
    // Uses find and not the index operator, which would create a room for each unknown name asked
    // about. An unknown room gives an empty list.
    const auto it = _rooms.find(room);
    if (it != _rooms.end()) {
        for (const auto& peer : it->second) users.push_back(peer->user);
    }
    return users;
}

void VoiceServer::AcceptLoop() {
    while (!_stopping) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            // Clears away finished connections, which also closes their sockets once no other
            // thread still holds the peer. Joining under the lock cannot deadlock, because a
            // thread that has set done no longer needs it.
            std::erase_if(_connections, [](const std::unique_ptr<Connection>& c) {
                if (!c->done) return false;
                c->thread.join();
                return true;
            });
        }
        pollfd p{_listener, POLLIN, 0};
        // The short wait bounds how long Stop waits for this thread and how long finished
        // connections linger when nobody connects.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        // Voice frames are small and frequent; without this the system may hold one back to join
        // it with later data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval sendTimeout{};
        // The timeout's milliseconds are split into seconds and microseconds: 2500 becomes 2 and
        // 500000. It limits how long one stalled client can hold up a thread that sends to it.
        sendTimeout.tv_sec = static_cast<time_t>(_options.sendTimeout.count() / 1000);
        sendTimeout.tv_usec = static_cast<suseconds_t>(_options.sendTimeout.count() % 1000 * 1000);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        auto c = std::make_unique<Connection>();
        c->peer = std::make_shared<Peer>();
        c->peer->fd = fd;
        std::lock_guard<std::mutex> hold(_lock);
        if (static_cast<int>(_connections.size()) >= _options.maxConnections) {
            Log("voice server: a connection refused, " + std::to_string(_options.maxConnections) + " already open");
            continue;  // the peer's destructor closes it
        }
        Connection* raw = c.get();
        // The thread gets the plain pointer because c is moved into the list next; the object
        // itself stays where it is. The lock is still held here, so the connection is listed
        // before anyone else can look through the list.
        c->thread = std::thread([this, raw] {
            Serve(*raw);
            raw->done = true;
        });
        _connections.push_back(std::move(c));
        ++_nConnections;
    }
}

void VoiceServer::Serve(Connection& c) {
    wire::FrameCutter cutter;
    std::vector<uint8_t> buffer(64 * 1024);
    bool open = true;
    while (open && !_stopping) {
        // A client in a room may stay silent as long as it likes; any other must get on with it.
        const int wait = c.peer->room.empty() ? static_cast<int>(_options.idleTimeout.count()) : -1;
        pollfd p{c.peer->fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = recv(c.peer->fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        cutter.Append(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
        // One read can bring several frames or only part of one. The cutter keeps an unfinished
        // frame for the next read, and frames after one that ends the connection are not handled.
        while (open) {
            auto frame = cutter.Next();
            if (!frame) break;
            open = Handle(c, static_cast<uint8_t>(frame->type), frame->body);
        }
        // Tested after the loop, so whole frames that came before the bad one have been handled.
        // Nothing after a wrong length can be trusted to start a frame, so the connection ends.
        if (cutter.broken()) {
            c.peer->Send(wire::FrameWriter(FrameType::Refused)
                             .I32(::voice::kErrProtocol)
                             .Text("a frame of a wrong length")
                             .Finish());
            break;
        }
    }
    // Covers clients that vanish without asking to leave; after an ordinary exit the room is
    // already empty and this does nothing.
    LeaveRoom(c);
    // Only shut down, not closed: another thread may still be sending to this peer, and the
    // descriptor must stay taken until the last holder is gone. The client sees the end now and
    // need not wait for the cleanup in AcceptLoop.
    shutdown(c.peer->fd, SHUT_RDWR);
}

// Returns whether the connection stays open. Whether the peer has a room decides which frames are
// allowed: entering and message requests need none, microphone frames and leaving need one. A
// frame that is out of place or malformed breaks out of the switch to the shared refusal at the
// end, which closes the connection.
bool VoiceServer::Handle(Connection& c, uint8_t type, const std::vector<uint8_t>& body) {
    switch (static_cast<FrameType>(type)) {
        case FrameType::EnterRoom:
            if (!c.peer->room.empty()) break;
            return EnterRoom(c, body);
        case FrameType::MicFrame: {
            if (c.peer->room.empty()) break;
            wire::BodyReader r(body);
            const std::vector<uint8_t> packet = r.Bytes();
            if (!r.Done()) break;
            const auto frame = wire::FrameWriter(FrameType::VoiceFrame).Text(c.peer->user).Bytes(packet).Finish();
            std::vector<std::shared_ptr<Peer>> others;
            {
                std::lock_guard<std::mutex> hold(_lock);
                for (const auto& peer : _rooms[c.peer->room]) {
                    // The recipients are copied under the lock and sent to after it is released,
                    // since one slow client would otherwise hold up every room. The shared
                    // pointers keep a peer valid even if it leaves in between.
                    if (peer != c.peer) others.push_back(peer);
                }
            }
            for (const auto& peer : others) peer->Send(frame);
            // Counts one per recipient and not one per frame: a frame spoken in a room of four
            // adds 3.
            _nRelayed += others.size();
            return true;
        }
        case FrameType::ExitRoom:
            if (c.peer->room.empty() || !body.empty()) break;
            // Leaving comes before the answer, so a client that has read the result is already out
            // of the room's list.
            LeaveRoom(c);
            c.peer->Send(wire::FrameWriter(FrameType::ExitResult).I32(::voice::kOk).Finish());
            return false;
        case FrameType::Upload:
        case FrameType::Download:
        case FrameType::SpeechToText:
            if (!c.peer->room.empty()) break;
            return AnswerMessage(c, type, body);
        default:
            break;
    }
    ++_nRefused;
    c.peer->Send(wire::FrameWriter(FrameType::Refused)
                     .I32(::voice::kErrProtocol)
                     .Text("frame type " + std::to_string(type) + " is not expected here")
                     .Finish());
    return false;
}

// Signature and expiry come first, as the claims mean nothing until they hold; then the app, then
// the scope. The room must match exactly, while an empty user accepts a buffer made out to any
// user.
int VoiceServer::CheckAuth(const std::vector<uint8_t>& buffer, const std::string& room, const std::string& user) const {
    const auto claims = ::voice::VerifyAuthBuffer(buffer, _options.key, ::voice::NowSeconds());
    if (!claims) return claims.code();
    if (claims->appId != _options.appId) return ::voice::kErrAuthWrongApp;
    if (claims->room != room || (!user.empty() && claims->user != user)) return ::voice::kErrAuthWrongScope;
    return ::voice::kOk;
}

bool VoiceServer::EnterRoom(Connection& c, const std::vector<uint8_t>& body) {
    wire::BodyReader r(body);
    const std::vector<uint8_t> auth = r.Bytes();
    const std::string room = r.Text();
    const std::string user = r.Text();
    int code = ::voice::kOk;
    std::string reason;
    uint32_t roomNumber = 0;
    // The tests run from cheapest to dearest and the first failure decides the code. The number
    // itself is not used: rooms are kept under the text as sent.
    if (!r.Done() || user.empty()) {
        code = ::voice::kErrInvalidArgument;
        reason = "the request to enter a room is malformed";
    } else if (!::voice::ParseDecimal32(room, roomNumber)) {
        code = ::voice::kErrInvalidRoom;
        reason = "the room is not a number";
    } else if ((code = CheckAuth(auth, room, user)) != ::voice::kOk) {
        reason = code == ::voice::kErrAuthBadKey   ? "the authentication buffer was not signed with this app's key"
                 : code == ::voice::kErrAuthExpired ? "the authentication buffer has expired"
                 : code == ::voice::kErrAuthWrongApp ? "the authentication buffer is for another app"
                 : code == ::voice::kErrAuthWrongScope ? "the authentication buffer is for another room or user"
                                                       : "not an authentication buffer";
    }
    std::vector<std::shared_ptr<Peer>> others;
    if (code == ::voice::kOk) {
        std::lock_guard<std::mutex> hold(_lock);
        auto& members = _rooms[room];
        // Looking for the name and joining happen under one hold of the lock, so two connections
        // with the same user name cannot both get in. A refusal here leaves no empty room behind,
        // because a match means the room already had a member.
        if (std::any_of(members.begin(), members.end(), [&](const auto& p) { return p->user == user; })) {
            code = ::voice::kErrAlreadyInRoom;
            reason = "the user is already in the room";
        } else {
            // Copied before the newcomer is added, so the list holds exactly those to be told
            // about it.
            others = members;
            c.peer->user = user;
            c.peer->room = room;
            members.push_back(c.peer);
        }
    }
    c.peer->Send(wire::FrameWriter(FrameType::EnterResult).I32(code).Text(reason).Finish());
    if (code != ::voice::kOk) {
        ++_nRefused;
        Log("voice server: refused " + (user.empty() ? std::string("a client") : user) + " entering room " + room +
            ": " + reason);
        return false;
    }
    ++_nEntered;
    if (!others.empty()) {
        // The newcomer gets everyone already present in one frame, and each of them gets a frame
        // with the newcomer alone. Entering a room of two sends a count of 2 to the newcomer and a
        // count of 1 to each of the others. The first to enter a room gets no such frame.
        wire::FrameWriter present(FrameType::Endpoints);
        present.I32(wire::kEndpointsEntered).U32(static_cast<uint32_t>(others.size()));
        for (const auto& peer : others) present.Text(peer->user);
        c.peer->Send(present.Finish());
    }
    const auto entered = wire::FrameWriter(FrameType::Endpoints).I32(wire::kEndpointsEntered).U32(1).Text(user).Finish();
    for (const auto& peer : others) peer->Send(entered);
    return true;
}

void VoiceServer::LeaveRoom(Connection& c) {
    if (c.peer->room.empty()) return;
    std::vector<std::shared_ptr<Peer>> others;
    {
        std::lock_guard<std::mutex> hold(_lock);
        const auto it = _rooms.find(c.peer->room);
        if (it != _rooms.end()) {
            std::erase(it->second, c.peer);
            // Taken after the erase, so the leaver is not told of its own leaving. The copy must
            // come before the next line, which may destroy the list.
            others = it->second;
            // Dropping a room with its last member keeps the map from growing with each room
            // number ever used.
            if (it->second.empty()) _rooms.erase(it);
        }
    }
    // Marks the peer as outside any room, which makes a second call harmless. No lock is needed,
    // as only this connection's own thread reads the field; the user name is kept for the notice
    // that follows.
    c.peer->room.clear();
    const auto left = wire::FrameWriter(FrameType::Endpoints).I32(wire::kEndpointsLeft).U32(1).Text(c.peer->user).Finish();
    for (const auto& peer : others) peer->Send(left);
}

// Handles one request and always returns false, so each message request needs its own connection.
// Every path sends exactly one frame: the result that fits the request, or a refusal.
bool VoiceServer::AnswerMessage(Connection& c, uint8_t type, const std::vector<uint8_t>& body) {
    wire::BodyReader r(body);
    const std::vector<uint8_t> auth = r.Bytes();
    const auto kind = static_cast<FrameType>(type);
    std::vector<uint8_t> file;
    std::string fileId;
    if (kind == FrameType::Upload) {
        file = r.Bytes();
    } else {
        fileId = r.Text();
    }
    const FrameType answerType = kind == FrameType::Upload     ? FrameType::UploadResult
                                 : kind == FrameType::Download ? FrameType::DownloadResult
                                                               : FrameType::SpeechResult;
    // Checked only after both fields have been read, so a body that is too short or has bytes left
    // over is refused before its authentication is looked at.
    int code = r.Done() ? CheckAuth(auth, "", "") : ::voice::kErrInvalidArgument;
    wire::FrameWriter answer(answerType);
    std::string refusal;
    if (code == ::voice::kOk && kind == FrameType::Upload) {
        const auto stored = _store->Put(file.data(), file.size());
        if (stored) {
            ++_nUploads;
            answer.I32(code).Text(*stored);
        } else {
            // An error that carries no code of its own becomes a file error; a code of 0 would
            // otherwise pass for success below, and an answer without contents would go out.
            code = stored.code() ? stored.code() : ::voice::kErrFileIo;
            refusal = stored.message();
        }
    } else if (code == ::voice::kOk) {
        const auto found = _store->Get(fileId);
        if (!found) {
            code = found.code() ? found.code() : ::voice::kErrFileIo;
            refusal = found.message();
        } else if (kind == FrameType::Download) {
            ++_nDownloads;
            answer.I32(code).Bytes(*found);
        } else {
            // Runs on this connection's thread without the rooms' lock, so a long recognition does
            // not hold up voice in the rooms.
            const auto text = _speech->Recognise(found->data(), found->size(), fileId);
            if (text) {
                ++_nTexts;
                answer.I32(code).Text(*text);
            } else {
                code = ::voice::kErrSpeech;
                refusal = text.message();
            }
        }
    }
    if (code != ::voice::kOk) {
        ++_nRefused;
        // CheckAuth and a malformed body give only a code, so the text is made from it here;
        // failures of the store or the recogniser bring their own message.
        if (refusal.empty()) refusal = "code " + std::to_string(code);
        Log("voice server: refused a voice-message request: " + refusal);
        // A refusal: its code and why.
        answer = wire::FrameWriter(FrameType::Refused);
        answer.I32(code).Text(refusal);
    }
    c.peer->Send(answer.Finish());
    return false;
}

}  // namespace serve
