/*
 * Opens a UDP socket, reads it on a separate thread and sends from whichever thread asks. Start
 * creates the socket and launches ReceiveLoop, which polls, receives into one reused buffer and
 * calls the handler; Stop ends the loop, joins the thread and closes the socket. The descriptor is
 * guarded by _socketLock, while the loop uses its own copy, valid until the join. IPv4 addresses
 * are mapped on the way out and unmapped on the way in when the socket is IPv6.
 */
#include "net/UDPClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "log/Debugger.h"
#include "net/IUDPHandle.h"

namespace Base {

namespace {

// An IPv4 endpoint in the form a dual-stack socket sends to.
IPEndPoint ToMapped(const IPEndPoint& ep) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&ep.addr);
    IPEndPoint out;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = v4->sin_port;
    // The mapped form is ::ffff:a.b.c.d: bytes 10 and 11 are ff, bytes 12 to 15 the IPv4 address.
    // Port and address are already in network order, so nothing is swapped.
    v6->sin6_addr.s6_addr[10] = 0xff;
    v6->sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&v6->sin6_addr.s6_addr[12], &v4->sin_addr, 4);
    out.length = sizeof(sockaddr_in6);
    return out;
}

// A mapped IPv4 address back to the IPv4 endpoint it stands for.
IPEndPoint Unmapped(const IPEndPoint& ep) {
    if (ep.addr.ss_family != AF_INET6) return ep;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&ep.addr);
    if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return ep;
    IPEndPoint out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
    v4->sin_family = AF_INET;
    v4->sin_port = v6->sin6_port;
    std::memcpy(&v4->sin_addr, &v6->sin6_addr.s6_addr[12], 4);
    out.length = sizeof(sockaddr_in);
    return out;
}

int SocketFamily(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    // On failure AF_UNSPEC makes Send use the target unmapped.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) return AF_UNSPEC;
    return s.ss_family;
}

}  // namespace

UDPClient::UDPClient() : _recvBuffer(new uint8_t[kBufferSize]) {}

UDPClient::UDPClient(const std::string& ip, int port) : UDPClient() {
    _SelfIp = IPEndPoint::Parse(ip, port);
    if (!_SelfIp) {
        // An empty _SelfIp also means that no address was asked for, so without this flag Start
        // would open an unbound socket instead of failing.
        _selfIpInvalid = true;
        Debugger::LogError("UDPClient: cannot parse the address " + ip + ":" + std::to_string(port));
    }
}

UDPClient::~UDPClient() { Stop(); }

bool UDPClient::Start(IUDPHandle* handler) {
    // Ending an earlier run first means no receive thread is reading _hander when it is replaced.
    Stop();
    if (_selfIpInvalid) return false;
    _hander = handler;
    int fd = -1;
    if (_SelfIp) {
        fd = socket(_SelfIp->Family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&_SelfIp->addr), _SelfIp->length) != 0) {
            Debugger::LogError("UDPClient: cannot bind " + _SelfIp->ToString() + ": " + std::strerror(errno));
            close(fd);
            return false;
        }
    } else {
        // No bind follows: the system picks a port at the first send, and until then nothing can
        // arrive.
        fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd >= 0) {
            const int off = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        } else {
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        }
    }
    if (fd < 0) {
        Debugger::LogError(std::string("UDPClient: cannot create the socket: ") + std::strerror(errno));
        return false;
    }
    const int size = static_cast<int>(kBufferSize);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    {
        std::unique_lock<std::shared_mutex> guard(_socketLock);
        _udpClient = fd;
    }
    // Set before the thread exists, since ReceiveLoop would return at once on finding it false.
    _isReceive.store(true, std::memory_order_release);
    try {
        _receiver = std::thread([this, fd] { ReceiveLoop(fd); });
    } catch (const std::exception& e) {
        Debugger::LogException(e);
        // No thread is joinable here, so this only resets the flag and closes the socket.
        Stop();
        return false;
    }
    return true;
}

void UDPClient::Stop() {
    _isReceive.store(false, std::memory_order_release);
    // Joined before taking the lock: a handler in the middle of Send needs the shared side, and
    // holding the exclusive side here would leave the two waiting for each other.
    if (_receiver.joinable()) _receiver.join();
    std::unique_lock<std::shared_mutex> guard(_socketLock);
    if (_udpClient >= 0) close(_udpClient);
    _udpClient = -1;
}

std::optional<IPEndPoint> UDPClient::LocalEndPoint() const {
    std::shared_lock<std::shared_mutex> guard(_socketLock);
    if (_udpClient < 0) return std::nullopt;
    IPEndPoint ep;
    ep.length = sizeof ep.addr;
    if (getsockname(_udpClient, reinterpret_cast<sockaddr*>(&ep.addr), &ep.length) != 0) return std::nullopt;
    return ep;
}

void UDPClient::ReceiveLoop(int fd) {
    while (_isReceive.load(std::memory_order_acquire)) {
        try {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 10);
            if (ready <= 0 || (p.revents & POLLIN) == 0) continue;
            IPEndPoint from;
            from.length = sizeof from.addr;
            // MSG_TRUNC makes the result the datagram's real size even when it exceeds the buffer,
            // which is how the cut below is noticed. An empty datagram gives 0 and still reaches
            // the handler.
            const ssize_t n = recvfrom(fd, _recvBuffer.get(), kBufferSize, MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from.addr), &from.length);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                Debugger::LogException(std::string("UDPClient receive: ") + std::strerror(errno));
                continue;
            }
            size_t length = static_cast<size_t>(n);
            if (length > kBufferSize) {
                // Cut to the buffer: its length field no longer matches, so the handler drops it.
                Debugger::LogWarning("UDPClient: datagram of " + std::to_string(length) + " bytes cut to " +
                                     std::to_string(kBufferSize));
                length = kBufferSize;
            }
            // The next datagram overwrites the buffer, so the handler must copy what it keeps. A
            // std::exception it throws is logged below and the loop goes on.
            if (_hander) _hander->Handle(Unmapped(from), _recvBuffer.get(), length);
        } catch (const std::exception& e) {
            Debugger::LogException(e);
        }
    }
}

void UDPClient::Send(const IPEndPoint& target, const uint8_t* bytes, size_t length) {
    // Held through sendto, so Stop cannot close the descriptor during a send, while other senders
    // share the lock.
    std::shared_lock<std::shared_mutex> guard(_socketLock);
    if (_udpClient < 0) {
        Debugger::LogColor("FF0000FF", "send buffer fail!  The udpClient is null!");
        return;
    }
    const IPEndPoint to =
        target.Family() == AF_INET && SocketFamily(_udpClient) == AF_INET6 ? ToMapped(target) : target;
    const ssize_t sent = sendto(_udpClient, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to.addr), to.length);
    if (sent < 0) {
        Debugger::LogException(std::string("UDPClient send to ") + target.ToString() + ": " + std::strerror(errno));
        return;
    }
    if (static_cast<size_t>(sent) < length) {
        Debugger::LogColor("FF0000FF",
                           "send buffer fail!!" + std::to_string(length) + "  send:" + std::to_string(sent));
    }
}

}  // namespace Base
