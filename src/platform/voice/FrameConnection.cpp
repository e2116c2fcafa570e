/*
 * Runs one connection to the voice server on a thread of its own. Callers only touch the queue and
 * the flags under lock_ and then write to an eventfd; Run waits on that descriptor and the socket
 * together, so either can get it moving. Only the thread uses the socket, which therefore needs no
 * lock. The thread leaves Run on a failure, on Close, or once FinishAndClose finds nothing left to
 * write, and ended_ makes Send refuse frames from then on.
 */
#include "platform/voice/FrameConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/voice/VoiceCodes.h"

namespace voice {

namespace {

// Applies to each address in turn, so a host with three silent addresses can take 15 seconds to
// fail.
constexpr int kConnectTimeoutMs = 5000;

std::string Where(const std::string& host, int port) { return host + ":" + std::to_string(port); }

}  // namespace

FrameConnection::FrameConnection(std::string host, int port, FrameHandler onFrame, ClosedHandler onClosed)
    : host_(std::move(host)), port_(port), onFrame_(std::move(onFrame)), onClosed_(std::move(onClosed)) {
    // Created before the thread starts, because Run reads wakeFd_ without a lock.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

FrameConnection::~FrameConnection() {
    Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// With 25 frames waiting a droppable frame is still taken; with 26 it is refused. Other frames
// have no limit. True means queued, not sent.
bool FrameConnection::Send(std::vector<uint8_t> frame, bool droppable) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (ended_ || finishing_) return false;
        if (droppable && queue_.size() > kMaxQueuedDroppable) return false;
        queue_.push_back(std::move(frame));
    }
    Wake();
    return true;
}

void FrameConnection::FinishAndClose() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    Wake();
}

// May be called again, since the thread is joined only once. It must not be called from a handler:
// those run on the thread that is joined here.
void FrameConnection::Close() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
}

// The eventfd keeps a count, so a wake that comes before Run reaches its poll makes that poll
// return at once. Several wakes merge into one.
void FrameConnection::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void FrameConnection::End(int code, const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (ended_) return;
        ended_ = true;
    }
    // Called without lock_, so the handler may call Send, which takes the same lock. A stop asked
    // for by the owner is not reported.
    if (!stop_ && onClosed_) onClosed_(code, reason);
}

// Tries the resolved addresses in order. A failed socket is closed and fd set back to -1 before
// the next one, so fd is open only when this returns true; reason keeps the latest failure. The
// name lookup cannot be interrupted, so Close may have to wait for it.
bool FrameConnection::Connect(int& fd, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (gai != 0) {
        reason = "cannot resolve " + host_ + ": " + gai_strerror(gai);
        return false;
    }
    reason = "cannot connect to " + Where(host_, port_);
    for (addrinfo* a = found; a && !stop_; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            const int n = poll(waits, 2, kConnectTimeoutMs);
            int error = 0;
            socklen_t length = sizeof error;
            // A failed connect can also make the socket writable, so SO_ERROR decides whether it
            // succeeded.
            if (n > 0 && (waits[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                freeaddrinfo(found);
                return true;
            }
            reason = "cannot connect to " + Where(host_, port_) + ": " +
                     (n == 0 ? std::string("timed out") : std::string(std::strerror(error ? error : errno)));
        } else {
            reason = "cannot connect to " + Where(host_, port_) + ": " + std::strerror(errno);
        }
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return false;
}

void FrameConnection::Run() {
    int fd = -1;
    std::string reason;
    if (!Connect(fd, reason)) {
        End(kErrNetwork, reason);
        return;
    }
    wire::FrameCutter cutter;
    std::vector<uint8_t> pending;  // the frame being written
    size_t written = 0;
    std::vector<uint8_t> readBuffer(64 * 1024);
    int code = kErrDisconnected;
    reason = "the voice server closed the connection";
    while (!stop_) {
        bool finishing = false;
        // The next frame is taken only when the current one is fully out, so frames never mix on
        // the stream. It is moved out of the queue, which keeps lock_ free during the send.
        if (written == pending.size()) {
            std::lock_guard<std::mutex> hold(lock_);
            pending.clear();
            written = 0;
            if (!queue_.empty()) {
                pending = std::move(queue_.front());
                queue_.pop_front();
            }
            // Looked at after the queue, so frames queued before FinishAndClose are written first.
            finishing = finishing_ && pending.empty();
        }
        if (finishing) {
            code = kOk;
            reason.clear();
            break;
        }
        // POLLOUT is asked for only while bytes wait: an idle socket is nearly always writable,
        // and the poll would return without end.
        pollfd waits[2] = {{fd, static_cast<short>(POLLIN | (written < pending.size() ? POLLOUT : 0)), 0},
                           {wakeFd_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            reason = std::string("poll failed: ") + std::strerror(errno);
            break;
        }
        if (waits[1].revents & POLLIN) {
            uint64_t count = 0;
            // Sets the count back to 0; otherwise the descriptor would stay readable and the loop
            // would spin.
            [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
        }
        if (waits[0].revents & POLLOUT) {
            // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that
            // could end the process.
            const ssize_t n = ::send(fd, pending.data() + written, pending.size() - written, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                reason = std::string("the connection to the voice server broke: ") + std::strerror(errno);
                break;
            }
            if (n > 0) written += static_cast<size_t>(n);
        }
        // Hang-ups and errors also go through recv, which gives the reason: 0 for an orderly
        // close, otherwise errno.
        if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, readBuffer.data(), readBuffer.size(), 0);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                reason = std::string("the connection to the voice server broke: ") + std::strerror(errno);
                break;
            }
            cutter.Append(std::span<const uint8_t>(readBuffer.data(), static_cast<size_t>(n)));
            // One read can bring several frames. stop_ is checked before each, so Close does not
            // wait for the rest to be delivered.
            while (auto frame = cutter.Next()) {
                if (stop_) break;
                onFrame_(std::move(*frame));
            }
            if (cutter.broken()) {
                code = kErrProtocol;
                reason = "the voice server sent a frame of a wrong length";
                break;
            }
        }
    }
    ::close(fd);
    // An end by FinishAndClose only sets ended_ and calls no handler. A loop left through stop_
    // goes to End, which stays silent too.
    if (code == kOk) {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
    } else {
        End(code, reason);
    }
}

}  // namespace voice
