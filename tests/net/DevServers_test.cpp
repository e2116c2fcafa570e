// The development game and room servers at their edges: refused key changes, the bounded tail of
// messages, connections that go silent or stall mid-message, a full server, and a port in use.
// Real sockets on loopback, with a bare client that frames messages itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/serve/GameServer.h"
#include "app/serve/RoomServer.h"
#include "net/Rc4.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// The game server's peer without the client library: its framing and nothing else.
class BareClient {
public:
    explicit BareClient(int port) : _fd(testsupport::ConnectLoopback(port)) {
        const timeval wait{5, 0};  // no read in these tests waits longer
        setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~BareClient() { close(_fd); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool connected() const { return _fd >= 0; }
    // A whole message: length, then payload and index under the default key.
    std::vector<uint8_t> Frame(const std::string& payload) {
        std::vector<uint8_t> body(payload.begin(), payload.end());
        body.push_back(_index++);
        Rc4::rc4_encrypt(Rc4::key.data(), body.data(), Rc4::key.size(), body.size());
        const uint32_t total = static_cast<uint32_t>(body.size() + 4);
        std::vector<uint8_t> out(4 + body.size());
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(total >> (8 * i));
        std::memcpy(out.data() + 4, body.data(), body.size());
        return out;
    }
    bool Write(const std::vector<uint8_t>& bytes) {
        return send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& payload) { return Write(Frame(payload)); }
    // One answer under the default key; nothing when the stream ends or stays silent for 5 s.
    std::optional<std::string> Read() {
        uint8_t prefix[4];
        if (!ReadAll(prefix, 4)) return std::nullopt;
        const uint32_t total = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<uint32_t>(prefix[3]) << 24;
        std::string body(total - 4, '\0');
        if (!ReadAll(reinterpret_cast<uint8_t*>(body.data()), body.size())) return std::nullopt;
        Rc4::rc4_decrypt(Rc4::key.data(), reinterpret_cast<uint8_t*>(body.data()), Rc4::key.size(), body.size());
        return body;
    }
    std::optional<std::string> Exchange(const std::string& payload) {
        if (!Send(payload)) return std::nullopt;
        return Read();
    }
    // True once the server has ended the connection (waits up to timeout for it).
    bool ClosedByServer(std::chrono::milliseconds timeout) {
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char c;
        return recv(_fd, &c, 1, MSG_DONTWAIT) <= 0;
    }

private:
    bool ReadAll(uint8_t* out, size_t length) {
        for (size_t off = 0; off < length;) {
            const ssize_t n = recv(_fd, out + off, length - off, 0);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }

    int _fd = -1;
    uint8_t _index = 0;
};

// A server whose log lines the test can read.
struct LoggedServer {
    explicit LoggedServer(serve::GameServerOptions options) {
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
        };
        server = std::make_unique<serve::GameServer>(options);
        started = server->Start();
    }
    int Count(const std::string& part) {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const std::string& line : lines) n += line.find(part) != std::string::npos;
        return n;
    }
    std::mutex lock;
    std::vector<std::string> lines;
    std::unique_ptr<serve::GameServer> server;
    bool started = false;
};

TEST(GameServer, KeyChangeWithAKeyThatIsNotHexIsRefusedAndTheKeyStays) {
    LoggedServer s({});
    ASSERT_TRUE(s.started);
    BareClient client(s.server->port());
    ASSERT_TRUE(client.connected());
    for (const char* bad : {"zz", "abc", "0g0h", "01 02"}) {
        SCOPED_TRACE(bad);
        const auto answer = client.Exchange(std::string("zorv:change-key ") + bad);
        ASSERT_TRUE(answer);
        if (std::string(bad) == "01 02") {
            // Only the first word is the key: "01" is a key, and the client must follow it.
            EXPECT_EQ(*answer, "key 01");
            break;
        }
        EXPECT_EQ(answer->rfind("refused: change-key", 0), 0u) << *answer;
        // Still the default key both ways.
        EXPECT_EQ(client.Exchange("after"), "after");
    }
    EXPECT_EQ(s.Count("change-key refused"), 3);
}

TEST(GameServer, KeepsCountsAndOnlyABoundedTailOfMessages) {
    serve::GameServerOptions o;
    o.keepMessages = 4;
    o.keepBytes = 1000;
    LoggedServer s(o);
    ASSERT_TRUE(s.started);
    BareClient client(s.server->port());
    uint64_t bytes = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string m = std::to_string(i) + std::string(299, '.');
        bytes += m.size();
        ASSERT_EQ(client.Exchange(m), m);
    }
    const std::string big(2000, 'b');  // larger than the whole tail: counted, not kept
    bytes += big.size();
    ASSERT_EQ(client.Exchange(big), big);

    const auto recent = s.server->RecentMessages();
    ASSERT_EQ(recent.size(), 3u) << "four of 300 bytes would pass 1000";
    EXPECT_EQ(recent.front().front(), '7');
    EXPECT_EQ(recent.back().front(), '9');
    EXPECT_EQ(s.server->stats().messages, 11u);
    EXPECT_EQ(s.server->stats().bytes, bytes);
}

// Two idle connections fill a server of three beside a live client: a newcomer is refused at once
// and told so in the log while the live client is served on; once the idle ones expire, the next
// newcomer gets in. The live client, talking every 50 ms, never expires.
TEST(GameServer, FullServerRefusesNewcomersUntilIdleConnectionsExpire) {
    serve::GameServerOptions o;
    o.maxConnections = 3;
    o.idleTimeout = 400ms;
    LoggedServer s(o);
    ASSERT_TRUE(s.started);
    const int port = s.server->port();
    BareClient live(port);
    ASSERT_EQ(live.Exchange("hello"), "hello");
    auto idle1 = std::make_unique<BareClient>(port);
    auto idle2 = std::make_unique<BareClient>(port);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return s.server->stats().connections == 3; }));

    const auto started = std::chrono::steady_clock::now();
    BareClient refused(port);
    EXPECT_TRUE(refused.ClosedByServer(2000ms));
    EXPECT_EQ(s.server->stats().refused, 1u);
    EXPECT_EQ(s.Count("connection(s) refused, 3 already open"), 1);

    // The live client talks throughout, for longer than the idle timeout.
    int answered = 0;
    while (!(idle1->ClosedByServer(0ms) && idle2->ClosedByServer(0ms))) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s) << "idle connections never expired";
        answered += live.Exchange("still here") == "still here";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(answered, 0);
    EXPECT_EQ(s.server->stats().timedOut, 2u);
    EXPECT_EQ(s.Count("no message for 400 ms"), 2);

    BareClient next(port);
    EXPECT_EQ(next.Exchange("in"), "in");
    EXPECT_EQ(live.Exchange("and on"), "and on");
}

// A message started and not finished ends its connection after frameTimeout, however long the idle
// timeout is.
TEST(GameServer, MessagesThatStallHalfWayEndTheirConnection) {
    serve::GameServerOptions o;
    o.frameTimeout = 200ms;
    LoggedServer s(o);
    ASSERT_TRUE(s.started);
    struct Case {
        const char* name;
        size_t bytes;  // of the frame "a message of some length", written before the stall
    };
    for (const Case& c : {Case{"two bytes of the length", 2}, Case{"the length and half the body", 12}}) {
        SCOPED_TRACE(c.name);
        BareClient client(s.server->port());
        std::vector<uint8_t> frame = client.Frame("a message of some length");
        frame.resize(c.bytes);
        ASSERT_TRUE(client.Write(frame));
        EXPECT_TRUE(client.ClosedByServer(5000ms));
    }
    EXPECT_EQ(s.server->stats().timedOut, 2u);
    EXPECT_EQ(s.server->stats().messages, 0u);
    EXPECT_EQ(s.Count("a message not whole within 200 ms"), 2);
}

// A port that another socket holds: each server says which address and why.
TEST(DevServers, APortInUseIsRefusedWithTheSystemsReason) {
    const auto holder = testsupport::BindLoopback(SOCK_STREAM);
    ASSERT_GE(holder.fd, 0);
    ASSERT_EQ(listen(holder.fd, 1), 0);
    const int port = holder.port;
    const auto udpHolder = testsupport::BindLoopback(SOCK_DGRAM, port);
    ASSERT_GE(udpHolder.fd, 0) << "the same port number for UDP";

    std::vector<std::string> lines;
    auto log = [&lines](const std::string& line) { lines.push_back(line); };
    serve::GameServerOptions game;
    game.port = port;
    game.log = log;
    serve::GameServer gameServer(game);
    EXPECT_FALSE(gameServer.Start());
    serve::RoomServerOptions room;
    room.port = port;
    room.log = log;
    serve::RoomServer roomServer(room);
    EXPECT_FALSE(roomServer.Start());
    const std::string at = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(EADDRINUSE);
    EXPECT_EQ(lines, (std::vector<std::string>{"game server: cannot listen on " + at, "room server: cannot bind " + at}));
    close(holder.fd);
    close(udpHolder.fd);
}

}  // namespace
