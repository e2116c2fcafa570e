// The content server at its edges: answers on a reused connection are not held back, idle
// connections neither hold back a new client nor live for long, the request log stays bounded,
// and a port in use is refused with the reason. A bare HTTP/1.1 client over real sockets.
#include "app/serve/ContentServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServedFolder.h"
#include "support/Loopback.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Connect(int port) {
    const int fd = testsupport::ConnectLoopback(port);
    const timeval wait{20, 0};  // a request that waits longer has failed
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// True once the server has ended the connection (waits up to timeout for it).
bool ClosedByServer(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// GETs over one connection for as long as the server keeps it (a new one when it says "close").
class KeepAliveClient {
public:
    explicit KeepAliveClient(int port) : _port(port) {}
    ~KeepAliveClient() {
        if (_fd >= 0) close(_fd);
    }
    // The body of a 200 answer; nothing on any other answer or a broken connection.
    std::optional<std::string> Get(const std::string& path) {
        if (_fd < 0) {
            _fd = Connect(_port);
            ++connections;
        }
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (_fd < 0 || send(_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return std::nullopt;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (recv(_fd, &c, 1, 0) != 1) return std::nullopt;
            head += c;
        }
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t at = lower.find("content-length: ");
        if (at == std::string::npos) return std::nullopt;
        std::string body(std::stoul(head.substr(at + 16)), '\0');
        for (size_t off = 0; off < body.size();) {
            const ssize_t n = recv(_fd, body.data() + off, body.size() - off, 0);
            if (n <= 0) return std::nullopt;
            off += static_cast<size_t>(n);
        }
        if (lower.find("connection: close") != std::string::npos) {
            close(_fd);
            _fd = -1;
        }
        if (head.rfind("HTTP/1.1 200", 0) != 0) return std::nullopt;
        return body;
    }
    int connections = 0;

private:
    int _port;
    int _fd = -1;
};

// Several 16 KiB files over one keep-alive connection: each answer is headers and a body in
// separate writes, and with Nagle's algorithm on the body's tail waited for the client's delayed
// acknowledgement (about 40 ms a file, where the first, on a fresh connection, took 1 ms).
TEST(ContentServer, AnswersOnAReusedConnectionAreNotHeldBack) {
    testsupport::ServedFolder served;
    ASSERT_TRUE(served.started());
    constexpr int kFiles = 8;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(served.Put("f" + std::to_string(i), testsupport::PatternBytes(16 << 10, i + 1)));
    }
    KeepAliveClient client(served.server().port());
    std::vector<double> ms;
    for (int i = 0; i < kFiles; ++i) {
        const auto start = Clock::now();
        const auto body = client.Get("/f" + std::to_string(i));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ASSERT_EQ(body, files[i]) << i;
    }
    EXPECT_EQ(client.connections, 1);
    // The reused connection's fetches against the first one, which paid for the connection too.
    std::vector<double> reused(ms.begin() + 1, ms.end());
    std::sort(reused.begin(), reused.end());
    const double median = reused[reused.size() / 2];
    EXPECT_LT(median, 10 * ms[0] + 1.0) << "first " << ms[0] << " ms, median of the others " << median << " ms";
}

// 64 connections that never send a request (twice the worker count the server once had) do not
// make a real request wait for them, and the server ends them after a short while.
TEST(ContentServer, IdleConnectionsHoldBackNoRequestAndExpire) {
    testsupport::ServedFolder served;
    ASSERT_TRUE(served.started());
    const std::string bytes = served.Put("file", "content");
    const int port = served.server().port();
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(Connect(port));
        ASSERT_GE(idle.back(), 0);
    }
    KeepAliveClient client(port);
    EXPECT_EQ(client.Get("/file"), bytes);
    int closedBeforeTheAnswer = 0;
    for (int fd : idle) closedBeforeTheAnswer += ClosedByServer(fd, 0ms);
    EXPECT_EQ(closedBeforeTheAnswer, 0) << "the request waited for idle connections to time out";

    const auto deadline = Clock::now() + 20s;
    for (int fd : idle) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        EXPECT_TRUE(ClosedByServer(fd, std::max(left, 0ms))) << "an idle connection outlived the deadline";
        close(fd);
    }
}

// The log keeps the newest requests, each path clipped, and the count covers them all.
TEST(ContentServer, RequestLogKeepsTheNewestRequestsOnly) {
    testsupport::ServedFolder served;
    ASSERT_TRUE(served.started());
    served.Put("file", "x");
    KeepAliveClient client(served.server().port());
    constexpr int kRequests = 5000;
    for (int i = 0; i < kRequests - 1; ++i) ASSERT_EQ(client.Get("/file?n=" + std::to_string(i)), "x") << i;
    const std::string longPath = "/" + std::string(4000, 'p');
    EXPECT_EQ(client.Get(longPath), std::nullopt);  // 404
    const auto log = served.server().Requests();
    EXPECT_EQ(served.server().RequestCount(), kRequests);
    ASSERT_GT(log.size(), 1000u);
    EXPECT_LT(log.size(), static_cast<size_t>(kRequests));
    EXPECT_EQ(log[log.size() - 2].path, "/file");
    EXPECT_EQ(log.back().path, longPath.substr(0, 512));
}

TEST(ContentServer, APortInUseIsRefusedWithTheSystemsReason) {
    testsupport::ServedFolder served;
    ASSERT_TRUE(served.started());
    const int port = served.server().port();
    ContentServer second(served.root().string(), "127.0.0.1", port);
    std::string error;
    EXPECT_FALSE(second.Start(&error)) << "two servers shared port " << port;
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(EADDRINUSE));
}

}  // namespace
