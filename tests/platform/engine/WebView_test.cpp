// The web view against a real server on loopback: pages load on a worker and are reported on the
// main thread, the status of any answer is passed on, addresses that are not http(s) are refused
// through the handler, registered schemes become messages instead of loads, a server that never
// answers is reported once the answer timeout passes, and a view that moved on or went away
// hears nothing more of its old load.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "EngineTestSupport.h"
#include "platform/engine/io/HttpTimeouts.h"
#include "platform/engine/web/WebView.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"

using namespace engine;
using namespace enginetest;

namespace {

// Answers each request: "/missing" with 404, "/silent" never, anything else with a page naming
// the path. Counts the requests it read.
class PageServer {
public:
    PageServer() {
        const testsupport::BoundSocket bound = testsupport::BindLoopback(SOCK_STREAM);
        fd_ = bound.fd;
        port_ = bound.port;
        listen(fd_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_.load(); }

private:
    void Serve() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            ++requests_;
            const std::string path = head.substr(4, head.find(' ', 4) - 4);
            if (path == "/silent") {
                held_.push_back(c);  // open and mute until the server goes
                continue;
            }
            const bool missing = path == "/missing";
            const std::string body = "<html>" + path + "</html>";
            const std::string reply = std::string(missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                      "\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;  // server thread only, then the destructor after the join
    std::thread thread_;
};

class WebViewTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        view = SceneObject::Create("Web")->AddComponent<WebView>();
        view->events.pageStarted = [this](const std::string& url) { heard.push_back("started " + url); };
        view->events.pageFinished = [this](int status, const std::string& url) {
            heard.push_back("finished " + std::to_string(status) + " " + url);
        };
        view->events.pageFailed = [this](const std::string& url, const std::string& error) {
            heard.push_back("failed " + url);
            lastError = error;
        };
        view->events.messageReceived = [this](const WebViewMessage& m) { messages.push_back(m); };
    }
    void TearDown() override {
        SetHttpTimeouts({});
        EngineTest::TearDown();
    }
    // Runs frames until the view has no load under way.
    bool Settle() {
        return testsupport::WaitUntil([&] { return !view->isLoading(); }, [] { Frame(); });
    }

    std::shared_ptr<WebView> view;
    std::vector<std::string> heard;
    std::vector<WebViewMessage> messages;
    std::string lastError;
};

TEST_F(WebViewTest, PagesLoadAndEveryStatusIsPassedOn) {
    PageServer server;
    const std::string page = server.Url("/index.html");
    ASSERT_TRUE(view->Load(page));
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->url(), page);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->pageText(), "<html>/index.html</html>");
    EXPECT_EQ(view->status(), 200);

    ASSERT_TRUE(view->Reload());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.requests(), 2);

    const std::string missing = server.Url("/missing");
    ASSERT_TRUE(view->Navigate(missing));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->status(), 404);
    EXPECT_EQ(heard, (std::vector<std::string>{"started " + page, "finished 200 " + page, "started " + page,
                                                "finished 200 " + page, "started " + missing,
                                                "finished 404 " + missing}));
    view->CleanCache();
    EXPECT_EQ(view->pageText(), "");
}

TEST_F(WebViewTest, AddressesThatAreNotHttpAreRefusedThroughTheHandler) {
    for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "javascript:alert(1)", "no scheme at all", ""}) {
        SCOPED_TRACE(url);
        heard.clear();
        EXPECT_FALSE(view->Load(url));
        EXPECT_FALSE(view->isLoading());
        EXPECT_EQ(heard, std::vector<std::string>{std::string("failed ") + url});
    }
    EXPECT_FALSE(view->Reload());  // nothing was ever loaded
    for (const char* scheme : {"", "http", "HTTPS", "bad scheme", "1up"}) EXPECT_FALSE(view->AddUrlScheme(scheme)) << scheme;
}

TEST_F(WebViewTest, RegisteredSchemesBecomeMessages) {
    ASSERT_TRUE(view->AddUrlScheme("Zorv"));
    EXPECT_TRUE(view->HasUrlScheme("zorv"));
    EXPECT_FALSE(view->Load("ZORV://close/now?reason=all%20done&x=1&flag&=skip#frag"));
    EXPECT_FALSE(view->isLoading());
    ASSERT_EQ(messages.size(), 1u);
    const WebViewMessage& m = messages[0];
    EXPECT_EQ(m.rawMessage, "ZORV://close/now?reason=all%20done&x=1&flag&=skip#frag");
    EXPECT_EQ(m.scheme, "zorv");
    EXPECT_EQ(m.path, "close/now");
    EXPECT_EQ(m.args, (std::map<std::string, std::string>{{"reason", "all done"}, {"x", "1"}, {"flag", ""}, {"", "skip"}}));
    EXPECT_TRUE(heard.empty());

    view->RemoveUrlScheme("ZORV");
    EXPECT_FALSE(view->Load("zorv://close"));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(heard, std::vector<std::string>{"failed zorv://close"});

    int key = 0;
    view->events.keyPressed = [&](int code) { key = code; };
    view->PressKey(WebView::kBackKeyCode);
    EXPECT_EQ(key, 4);
}

TEST_F(WebViewTest, AServerThatNeverAnswersIsReportedWithoutHoldingTheFrames) {
    PageServer server;
    SetHttpTimeouts({300, 300});
    const std::string silent = server.Url("/silent");
    ASSERT_TRUE(view->Load(silent));
    // Load came back at once: nothing is decided yet, and frames run while the server is mute.
    EXPECT_EQ(heard, std::vector<std::string>{"started " + silent});
    Frame();
    Frame();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(heard.back(), "failed " + silent);
    EXPECT_FALSE(lastError.empty());
    EXPECT_EQ(view->status(), 0);
}

TEST_F(WebViewTest, AnAbandonedLoadIsNeverReported) {
    PageServer server;
    SetHttpTimeouts({300, 300});
    const std::string silent = server.Url("/silent"), page = server.Url("/next");
    ASSERT_TRUE(view->Load(silent));
    ASSERT_TRUE(view->Load(page));  // moves on before the first answers
    ASSERT_TRUE(Settle());
    EXPECT_EQ(heard, (std::vector<std::string>{"started " + silent, "started " + page, "finished 200 " + page}));

    // A view destroyed while loading: its handler is never called, and frames go on.
    ASSERT_TRUE(view->Load(silent));
    heard.clear();
    Object::DestroyImmediate(view->gameObject());
    // The abandoned transfer ends within the answer timeout; its completion finds nobody.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    testsupport::WaitUntil([&] { return std::chrono::steady_clock::now() > until; }, [] { Frame(); });
    EXPECT_TRUE(heard.empty());
}

}  // namespace
