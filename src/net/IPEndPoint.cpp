/*
 * Converts numeric address text and a port to a socket address and back, and compares two of them.
 * Parse sets the family, and Port, ToString and the comparison use it to choose the layout in
 * which they read the storage.
 */
#include "net/IPEndPoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace Base {

std::optional<IPEndPoint> IPEndPoint::Parse(const std::string& ip, int port) {
    if (port < 0 || port > 65535) return std::nullopt;
    IPEndPoint ep;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ep.addr);
    // inet_pton returns 1 only on success, so text that is not IPv4 falls through to the IPv6
    // attempt.
    if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        ep.length = sizeof(sockaddr_in);
        return ep;
    }
    // Starts again from zeroed storage, so nothing of the IPv4 attempt is left under the IPv6
    // layout.
    ep = IPEndPoint{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ep.addr);
    if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        ep.length = sizeof(sockaddr_in6);
        return ep;
    }
    return std::nullopt;
}

int IPEndPoint::Port() const {
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

std::string IPEndPoint::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(Port());
    }
    if (addr.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
        // The brackets keep the colon before the port apart from those in the address.
        return "[" + std::string(text) + "]:" + std::to_string(Port());
    }
    return "(none)";
}

// Equality means same family, port and address; the IPv6 flow label and scope ID do not count.
bool IPEndPoint::operator==(const IPEndPoint& other) const {
    if (addr.ss_family != other.addr.ss_family) return false;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        const auto* b = reinterpret_cast<const sockaddr_in*>(&other.addr);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.addr);
        return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    // Reached for other families, including the unset one, so two default endpoints are equal.
    return length == other.length;
}

}  // namespace Base
