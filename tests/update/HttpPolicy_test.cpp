// The engine's web request and the update's HTTP GET are front ends of one transfer: a server that
// never completes the connection fails both the same way, within the process's answer timeout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/io/HttpTimeouts.h"
#include "platform/engine/io/WebRequest.h"
#include "support/Loopback.h"
#include "update/HttpGet.h"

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

class HttpPolicyTest : public ::testing::Test {
protected:
    void SetUp() override { engine::MarkMainThread(); }
    void TearDown() override { engine::SetHttpTimeouts({}); }
};

TEST_F(HttpPolicyTest, BothFrontEndsGiveUpOnAnUnansweredConnectionAlike) {
    engine::SetHttpTimeouts({300, 300});
    UnansweredListener listener;
    ASSERT_TRUE(listener.full()) << "the listener's queue never filled";

    const Base::HttpGet::Result got = Base::HttpGet::Get(listener.Url(), std::nullopt, {}, {});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.failure, engine::HttpFailure::Timeout) << got.error;
    EXPECT_EQ(got.error, "no answer within 300 ms");

    engine::WebForm form;
    form.AddField("country", "country_cn");
    const auto request = engine::WebRequest::Post(listener.Url(), std::move(form));
    // Far beyond 300 ms, far below any timeout of its own the request might have instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
        engine::MainThreadQueue::Instance().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->failure(), engine::HttpFailure::Timeout) << request->error();
    EXPECT_EQ(request->error(), got.error);
    EXPECT_EQ(request->responseCode(), 0);
}

}  // namespace
