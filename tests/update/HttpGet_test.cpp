// HttpGet against the development content server (and, for what that server never does, a raw
// loopback socket), and the content server's own rules: ranges, faults, the root boundary.
#include "update/download/HttpGet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "ServedFolder.h"
#include "support/WaitUntil.h"

using Base::HttpGet;
using Base::HttpRange;
using Fault = ContentServer::Fault;
using testsupport::PatternBytes;
using testsupport::ServedFolder;

namespace {

// The start values show whether the header callback ran at all: headerLength begins at -2, which
// no real length can equal, and headerCalls counts calls so that a second report would show as
// well as a missing one.
struct Fetched {
    HttpGet::Result result;
    std::string body;
    int headerCalls = 0;
    long headerStatus = 0;
    int64_t headerLength = -2;
};

// Both callbacks write into the local f by reference, so this relies on Get having finished with
// them when it returns. The body grows piece by piece, which means a transfer that fails midway
// still leaves what had arrived, and the tests count those bytes.
Fetched Fetch(const std::string& url, std::optional<HttpRange> range = std::nullopt,
              const std::atomic<bool>* cancel = nullptr) {
    Fetched f;
    f.result = HttpGet::Get(
        url, range,
        [&](long status, int64_t length) {
            ++f.headerCalls;
            f.headerStatus = status;
            f.headerLength = length;
            return true;
        },
        [&](const uint8_t* data, size_t size) {
            f.body.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        cancel);
    return f;
}

// A loopback socket that accepts one connection, reads the request head and writes `reply`; an
// empty reply holds the connection silent until the end of the test.
class RawServer {
public:
    // The port in addr stays 0, so bind lets the kernel pick a free one and getsockname reads it
    // back for Url. The socket already listens before the thread starts, so a client that connects
    // before accept runs waits in the backlog instead of being refused. The thread comes last
    // because Serve uses reply_ and fd_.
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the sockets down wakes a thread blocked in accept or recv, which lets join return.
    // The descriptors are closed only after the join, so their numbers cannot be reused while
    // Serve still holds them.
    ~RawServer() {
        shutdown(fd_, SHUT_RDWR);
        if (client_ >= 0) shutdown(client_, SHUT_RDWR);
        thread_.join();
        if (client_ >= 0) close(client_);
        close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

private:
    void Serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Published for the destructor, which runs on another thread and needs the descriptor to
        // end a recv that is still waiting; hence the atomic.
        client_ = c;
        std::string head;
        char buf[1024];
        // The request may arrive in several pieces with the blank line split between them, so the
        // search covers everything gathered so far and not just the latest piece.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        if (reply_.empty()) {
            // Anything more the client sends is discarded. The loop ends when the client closes
            // its side or the destructor shuts the socket down.
            while (recv(c, buf, sizeof buf, 0) > 0) {
            }
            return;
        }
        // The client may already have hung up; MSG_NOSIGNAL turns that into an error return
        // instead of a SIGPIPE that would end the whole test process.
        send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        // Closing only the sending side tells the client that the answer is over, while the
        // descriptor stays open for the destructor to close.
        shutdown(c, SHUT_WR);
    }

    std::string reply_;
    int fd_ = -1;
    std::atomic<int> client_{-1};
    int port_ = 0;
    std::thread thread_;
};

// Sends one raw request line to the content server, past any client-side path normalisation.
std::string RawGet(int port, const std::string& target) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // An empty answer cannot pass for a refusal: the callers look for a status line at position 0
    // and do not find one.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    // The target goes in as given, so "..", "%2e" and a double slash reach the server untouched.
    // "Connection: close" matters because the loop below reads until the server ends the
    // connection.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
    close(fd);
    return answer;
}

class HttpGetTest : public ::testing::Test {
protected:
    // The timeouts are set outside the fixture and would outlast it, so each test puts the default
    // ones back for the next.
    void TearDown() override { engine::SetHttpTimeouts({}); }
    ServedFolder served;
};

}  // namespace

TEST_F(HttpGetTest, WholeFilesAndInclusiveRangesArriveExactly) {
    const std::string small = served.Put("a/small.bin", PatternBytes(100000));
    // 8388611 bytes, three past 8 MiB, so the file does not end on a round block boundary. Its
    // last byte is at offset (8 << 20) + 2, the inclusive end used in the last case.
    const std::string big = served.Put("big.bin", PatternBytes((8 << 20) + 3, 7));
    const struct {
        const char* name;
        std::optional<HttpRange> range;
        long status;
        std::string body;
    } cases[] = {
        {"a/small.bin", std::nullopt, 200, small},
        {"big.bin", std::nullopt, 200, big},
        {"a/small.bin", HttpRange{10, 19}, 206, small.substr(10, 10)},
        {"a/small.bin", HttpRange{0, 0}, 206, small.substr(0, 1)},
        // The end asked lies past the file: the server answers what there is, and that is no error.
        {"a/small.bin", HttpRange{99990, 100000}, 206, small.substr(99990)},
        {"big.bin", HttpRange{5 << 20, (8 << 20) + 2}, 206, big.substr(5 << 20)},
    };
    for (const auto& c : cases) {
        const Fetched f = Fetch(served.Url(c.name), c.range);
        const std::string label = std::string(c.name) + (c.range ? " range " + std::to_string(c.range->start) : "");
        EXPECT_TRUE(f.result.ok) << label << ": " << f.result.error;
        EXPECT_EQ(f.result.status, c.status) << label;
        EXPECT_EQ(f.headerCalls, 1) << label;
        // For a range, the length reported is that of the part and not of the file: bytes 10 to 19
        // give 10.
        EXPECT_EQ(f.headerLength, static_cast<int64_t>(c.body.size())) << label;
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes instead of megabytes of
        // binary data.
        EXPECT_TRUE(f.body == c.body) << label << ": " << f.body.size() << " bytes of " << c.body.size();
    }
    // The sum is 100000 + 8388611 + 10 + 1 + 10 + 3145731 = 11634363 bytes. A client that fetched
    // whole files and cut the ranges out itself would pass the checks above but exceed this total.
    EXPECT_EQ(served.server().BodyBytesSent(),
              static_cast<int64_t>(small.size() + big.size() + 10 + 1 + 10 + (big.size() - (5 << 20))));
    const auto log = served.server().Requests();
    // One request per case, so nothing was retried or probed. It is an ASSERT because the lines
    // below index into the log.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].path, "/a/small.bin");
    EXPECT_EQ(log[0].range, "");
    EXPECT_EQ(log[2].range, "bytes=10-19");
}

TEST_F(HttpGetTest, FailedAnswersAreErrorsAndTheirBodiesStayOut) {
    served.Put("f.bin", PatternBytes(50000));
    served.server().SetFault("/f500.bin", Fault{Fault::Kind::Status, 500});
    Fault drop{Fault::Kind::DropAfter};
    drop.bytes = 10000;
    served.server().SetFault("/drop/*", drop);
    Fault longer{Fault::Kind::WrongLength};
    longer.bytes = 100;
    served.server().SetFault("/long/f.bin", longer);
    served.Put("drop/f.bin", PatternBytes(50000));
    served.Put("long/f.bin", PatternBytes(50000));
    // The file's last offset is 49999, so a range from 50000 has nothing to give and yields 416.
    // The drop counts bytes of the answer, not file offsets: the range from 100 asks for 39901
    // bytes and still gets 10000. In the last case all 50000 bytes arrive and the fetch must fail
    // nonetheless.
    const struct {
        std::string url;
        std::optional<HttpRange> range;
        std::string error;  // empty: any text
        size_t bodyBytes;
    } cases[] = {
        {served.Url("missing.bin"), std::nullopt, "HTTP 404", 0},
        {served.Url("f500.bin"), std::nullopt, "HTTP 500", 0},
        {served.Url("f.bin"), HttpRange{50000, 50010}, "HTTP 416", 0},
        {served.Url("drop/f.bin"), std::nullopt, "", 10000},
        {served.Url("drop/f.bin"), HttpRange{100, 40000}, "", 10000},
        {served.Url("long/f.bin"), std::nullopt, "", 50000},
    };
    for (const auto& c : cases) {
        const Fetched f = Fetch(c.url, c.range);
        EXPECT_FALSE(f.result.ok) << c.url;
        EXPECT_FALSE(f.result.error.empty()) << c.url;
        if (!c.error.empty()) {
            EXPECT_EQ(f.result.error, c.error) << c.url;
        }
        EXPECT_EQ(f.body.size(), c.bodyBytes) << c.url << ": " << f.result.error;
        // A refused status must not reach the header callback either, so a caller never prepares
        // for a body that will not come.
        if (c.bodyBytes == 0) {
            EXPECT_EQ(f.headerCalls, 0) << c.url;
        }
    }
    // Nobody listening.
    const int port = served.server().port();
    served.server().Stop();
    const Fetched refused = Fetch("http://127.0.0.1:" + std::to_string(port) + "/f.bin");
    EXPECT_FALSE(refused.result.ok);
    EXPECT_FALSE(refused.result.error.empty());
}

TEST_F(HttpGetTest, ARangedAnswerOfTheWholeFileIsRefusedUnlessTheRangeStartsAtZero) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    {
        // A RawServer answers a single connection, so each fetch needs its own. A 200 starts at
        // byte 0: accepting it for range 3-4 would put "he" where "lo" was wanted, whereas for 0-4
        // it is exactly the part asked.
        RawServer raw(reply);
        const Fetched f = Fetch(raw.Url(), HttpRange{3, 4});
        EXPECT_FALSE(f.result.ok);
        EXPECT_EQ(f.result.error, "HTTP 200 without the range asked");
        EXPECT_TRUE(f.body.empty());
    }
    RawServer raw(reply);
    const Fetched f = Fetch(raw.Url(), HttpRange{0, 4});
    EXPECT_TRUE(f.result.ok) << f.result.error;
    EXPECT_EQ(f.body, "hello");
}

TEST_F(HttpGetTest, SilentPeersFailWithinTheShortenedTimeouts) {
    // The first value limits the wait for an answer, the second the silence between data, as the
    // two error texts below show.
    engine::SetHttpTimeouts({500, 1000});
    served.Put("s.bin", PatternBytes(20000));
    Fault stall{Fault::Kind::Stall};
    stall.bytes = 4000;
    stall.stallMs = 20000;
    served.server().SetFault("/s.bin", stall);

    // The server would hold on for 20 s: failing on the client's own timeout, not on the server
    // giving up, shows in the reason.
    const Fetched stalled = Fetch(served.Url("s.bin"));
    EXPECT_FALSE(stalled.result.ok);
    EXPECT_EQ(stalled.body.size(), 4000u);
    EXPECT_EQ(stalled.result.error, "no data for 1000 ms");

    // Accepts, reads the request, never answers.
    RawServer mute("");
    const Fetched unanswered = Fetch(mute.Url());
    EXPECT_FALSE(unanswered.result.ok);
    EXPECT_EQ(unanswered.headerCalls, 0);
    EXPECT_EQ(unanswered.result.error, "no answer within 500 ms");
}

// The server stalls for a minute and the client would wait 30 s for data: the reason shows that
// the cancel, raised once the stall has begun, is what ended the transfer.
TEST_F(HttpGetTest, CancelEndsAStalledTransferPromptly) {
    served.Put("s.bin", PatternBytes(20000));
    Fault stall{Fault::Kind::Stall};
    stall.bytes = 1000;
    served.server().SetFault("/s.bin", stall);
    std::atomic<bool> cancel{false};
    // Fetch blocks this thread, so the flag is raised from another. Waiting for 1000 sent bytes,
    // the point where the stall starts, keeps the cancel from coming before the transfer is under
    // way.
    std::thread canceller([&] {
        testsupport::WaitUntil([&] { return served.server().BodyBytesSent() >= 1000; });
        cancel = true;
    });
    const Fetched f = Fetch(served.Url("s.bin"), std::nullopt, &cancel);
    canceller.join();
    EXPECT_FALSE(f.result.ok);
    EXPECT_EQ(f.result.error, "cancelled");
}

TEST_F(HttpGetTest, CorruptFaultFlipsOneByteAndLapsesAfterItsTimes) {
    const std::string bytes = served.Put("c.bin", PatternBytes(30000));
    Fault corrupt{Fault::Kind::Corrupt};
    corrupt.bytes = 12345;
    corrupt.times = 1;
    served.server().SetFault("/c.bin", corrupt);
    const Fetched first = Fetch(served.Url("c.bin"));
    // The fetch succeeds despite the altered byte, because the length is right. Detecting changed
    // content is left to whoever calls HttpGet.
    ASSERT_TRUE(first.result.ok) << first.result.error;
    ASSERT_EQ(first.body.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 12345) {
            EXPECT_NE(first.body[i], bytes[i]);
        } else if (first.body[i] != bytes[i]) {
            // One report is enough; without the break, a shifted body could add thousands of
            // failures.
            ADD_FAILURE() << "byte " << i << " changed too";
            break;
        }
    }
    const Fetched second = Fetch(served.Url("c.bin"));
    EXPECT_TRUE(second.result.ok);
    EXPECT_TRUE(second.body == bytes);
}

TEST_F(HttpGetTest, PathsOutsideTheRootAreNotServed) {
    testsupport::WriteFile(served.dir() / "secret.txt", "secret");
    served.Put("inside.txt", "inside");
    // Two links inside the root lead out of it, one to a folder and one to a file, so a check of
    // the path text alone would let both through.
    std::filesystem::create_directory_symlink(served.dir().path(), served.root() / "up");
    std::filesystem::create_symlink(served.dir() / "secret.txt", served.root() / "link.txt");
    const int port = served.server().port();
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/a/../../secret.txt", "/up/secret.txt",
                               "/link.txt", "//etc/passwd", "/", "/missing"}) {
        const std::string answer = RawGet(port, target);
        // rfind with position 0 is a "starts with" test. The root folder itself must also give
        // 404, not a listing.
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << target << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("\r\n\r\nsecret"), std::string::npos) << target;
        // "root:" usually opens /etc/passwd, which the double-slash target would reach if it were
        // taken as an absolute path.
        EXPECT_EQ(answer.find("root:"), std::string::npos) << target;
    }
    // The counter-check: a server that answered 404 to everything would pass the loop above.
    EXPECT_EQ(RawGet(port, "/inside.txt").rfind("HTTP/1.1 200", 0), 0u);
}
