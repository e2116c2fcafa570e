#pragma once
// IPEndPoint: an IPv4 or IPv6 address with a port, as the socket layer holds it.
#include <sys/socket.h>

#include <optional>
#include <string>

namespace Base {

struct IPEndPoint {
    sockaddr_storage addr{};
    socklen_t length = 0;

    // Numeric address text ("127.0.0.1", "::1") and a port 0..65535; nothing for anything else.
    static std::optional<IPEndPoint> Parse(const std::string& ip, int port);
    int Family() const { return addr.ss_family; }
    int Port() const;
    std::string ToString() const;  // "127.0.0.1:5000", "[::1]:5000"
    bool operator==(const IPEndPoint& other) const;
};

}  // namespace Base
