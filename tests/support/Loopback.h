#pragma once
// Sockets on 127.0.0.1 for the tests of servers and clients: a socket bound to a port (any free
// one by default), a port that was free a moment ago, and a connection to a port.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A socket of type (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1:port; fd -1 when it cannot bind.
struct BoundSocket {
    int fd = -1;
    int port = 0;
};
inline BoundSocket BindLoopback(int type, int port = 0) {
    BoundSocket bound{socket(AF_INET, type | SOCK_CLOEXEC, 0), 0};
    sockaddr_in a = LoopbackAddress(port);
    if (bind(bound.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(bound.fd);
        return {};
    }
    socklen_t length = sizeof a;
    getsockname(bound.fd, reinterpret_cast<sockaddr*>(&a), &length);
    bound.port = ntohs(a.sin_port);
    return bound;
}

// A port nobody held a moment ago (another process may take it before the caller does).
inline int FreeLoopbackPort() {
    const BoundSocket probe = BindLoopback(SOCK_STREAM);
    close(probe.fd);
    return probe.port;
}

// A TCP connection to 127.0.0.1:port; -1 when it is refused.
inline int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace testsupport
