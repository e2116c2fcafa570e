/*
 * Serves scripted HTTP answers from a background thread while the test thread sets them and reads
 * back what arrived. The constructor binds, listens and starts the thread, which takes one
 * connection, reads a full request, records it and then answers or hangs up. The script and the
 * recorded requests are shared by both threads under one mutex. Answer or Drop must be called
 * before the request it is meant for. Waits are cut into 20 ms polls so that the destructor can
 * stop the thread.
 */
#pragma once
// An HTTP server on loopback that answers each request the way a test tells it, or drops the
// connection without answering, and keeps what it received: the upload tests' file server that
// misbehaves on purpose. One connection at a time on a thread of its own.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace uploadtest {

class UploadTestServer {
public:
    struct Received {
        std::string head;  // request line and headers
        std::string body;
    };

    UploadTestServer() {
        const testsupport::BoundSocket bound = testsupport::BindLoopback(SOCK_STREAM);
        fd_ = bound.fd;
        port_ = bound.port;
        if (fd_ >= 0) listen(fd_, 8);
        // Started in the body, when all members exist: Serve uses the lock and the list, which are
        // declared after thread_.
        thread_ = std::thread([this] { Serve(); });
    }
    ~UploadTestServer() {
        stop_ = true;
        // Joining before the close keeps the descriptor valid while Serve still polls it.
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    // The answer to every later request: its status and body; dropping closes without answering.
    void Answer(int status, std::string body) {
        std::lock_guard<std::mutex> guard(lock_);
        status_ = status;
        body_ = std::move(body);
        drop_ = false;
    }
    void Drop() {
        std::lock_guard<std::mutex> guard(lock_);
        drop_ = true;
    }
    std::vector<Received> Requests() const {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            Handle(client);
            // Closing here covers each way out of Handle, and for a drop it is all the client
            // sees.
            close(client);
        }
    }

    void Handle(int client) {
        std::string data;
        size_t headEnd = std::string::npos;
        size_t length = 0;
        char buffer[64 * 1024];
        while (!stop_) {
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) length = ContentLength(data.substr(0, headEnd));
            }
            // The 4 is the blank line's "\r\n\r\n": with a 100-byte head and a length of 20,
            // reading ends at 124 bytes.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) break;
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, static_cast<size_t>(n));
        }
        if (headEnd == std::string::npos) return;
        std::lock_guard<std::mutex> guard(lock_);
        // Recorded before the answer is sent, so a client that has its answer can count on finding
        // its request in Requests().
        received_.push_back({data.substr(0, headEnd), data.substr(headEnd + 4, length)});
        if (drop_) return;
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " Test\r\nContent-Length: " +
                                   std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with
        // SIGPIPE.
        send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    static size_t ContentLength(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("content-length:");
        // Lower-casing keeps positions, so `at` fits `head` too; 15 is the length of
        // "content-length:". Without the header the body counts as empty.
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    int status_ = 200;
    std::string body_ = "{}";
    bool drop_ = false;
    std::vector<Received> received_;
};

}  // namespace uploadtest
