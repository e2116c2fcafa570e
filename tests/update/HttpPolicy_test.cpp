// The engine's web request and the update's HTTP GET are front ends of one transfer: a server that
// never completes the connection fails both the same way, within the process's answer timeout, and
// both refuse a server whose certificate nobody vouches for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/HttpTimeouts.h"
#include "platform/engine/io/WebRequest.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "update/download/HttpGet.h"

namespace {

// A listener that never accepts, with its queue filled: a further connect gets no answer to its
// handshake and waits for as long as the client lets it.
class UnansweredListener {
public:
    UnansweredListener() {
        const testsupport::BoundSocket bound = testsupport::BindLoopback(SOCK_STREAM);
        fd_ = bound.fd;
        port_ = bound.port;
        listen(fd_, 0);
        for (int i = 0; i < 16 && !full_; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const sockaddr_in a = testsupport::LoopbackAddress(port_);
            connect(filler, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            fillers_.push_back(filler);
            pollfd p{filler, POLLOUT, 0};
            full_ = poll(&p, 1, 200) == 0;  // this handshake hangs: the queue is full
        }
    }
    ~UnansweredListener() {
        for (int f : fillers_) close(f);
        close(fd_);
    }
    bool full() const { return full_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

private:
    int fd_ = -1;
    int port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

// `openssl s_server` on 127.0.0.1 with a certificate of its own making, for 127.0.0.1.
class SelfSignedServer {
public:
    SelfSignedServer() {
        const std::string key = (dir_ / "key.pem").string();
        const std::string cert = (dir_ / "cert.pem").string();
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                                 key + "' -out '" + cert + "' -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                                 "-days 1 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        port_ = testsupport::FreeLoopbackPort();
        const std::string accept = "127.0.0.1:" + std::to_string(port_);
        pid_ = fork();
        if (pid_ == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(),
                   "-key", key.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listening_ && std::chrono::steady_clock::now() < deadline) {
            const int probe = testsupport::ConnectLoopback(port_);
            listening_ = probe >= 0;
            if (probe >= 0) close(probe);
            if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~SelfSignedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool listening() const { return listening_; }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/upload"; }

private:
    testsupport::TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool listening_ = false;
};

class HttpPolicyTest : public ::testing::Test {
protected:
    void SetUp() override { engine::MarkMainThread(); }
    void TearDown() override { engine::SetHttpTimeouts({}); }

    // Posts a small form and runs the main thread's queue until the request completes.
    static std::shared_ptr<engine::WebRequest> PostAndWait(const std::string& url) {
        engine::WebForm form;
        form.AddField("country", "country_cn");
        auto request = engine::WebRequest::Post(url, std::move(form));
        // Far beyond the timeouts set here, far below any timeout of its own a request might have.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
            engine::MainThreadQueue::Instance().Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return request;
    }
};

TEST_F(HttpPolicyTest, BothFrontEndsGiveUpOnAnUnansweredConnectionAlike) {
    engine::SetHttpTimeouts({300, 300});
    UnansweredListener listener;
    ASSERT_TRUE(listener.full()) << "the listener's queue never filled";

    const Base::HttpGet::Result got = Base::HttpGet::Get(listener.Url(), std::nullopt, {}, {});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.failure, engine::HttpFailure::Timeout) << got.error;
    EXPECT_EQ(got.error, "no answer within 300 ms");

    const auto request = PostAndWait(listener.Url());
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->failure(), engine::HttpFailure::Timeout) << request->error();
    EXPECT_EQ(request->error(), got.error);
    EXPECT_EQ(request->responseCode(), 0);
}

TEST_F(HttpPolicyTest, BothFrontEndsRefuseAnUntrustedCertificate) {
    SelfSignedServer server;
    ASSERT_TRUE(server.listening()) << "openssl s_server did not start";

    const Base::HttpGet::Result got = Base::HttpGet::Get(server.Url(), std::nullopt, {}, {});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.failure, engine::HttpFailure::Certificate) << got.error;

    const auto request = PostAndWait(server.Url());
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->failure(), engine::HttpFailure::Certificate) << request->error();
    EXPECT_EQ(request->responseCode(), 0);
}

}  // namespace
