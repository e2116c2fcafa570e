/*
 * Works out which address and family a connection should use, and which kind of network the device
 * is on. GetIPType gets a text answer from GetIPv6, lets GetIPTypeFrom pick out the IPv6 case and
 * then handles the IPv4 case itself. The network kind comes from the engine's reachability and a
 * replaceable provider, which is read and written under ProviderLock.
 */
#include "net/NetworkHelper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "log/Debugger.h"
#include "platform/engine/core/Application.h"

namespace {

std::mutex& ProviderLock() {
    static std::mutex lock;
    return lock;
}

// Built on first use, so it is ready even for a call made during static initialisation. Callers
// hold ProviderLock while they use the reference.
NetworkHelper::NetworkTypeProvider& Provider() {
    static NetworkHelper::NetworkTypeProvider provider;
    return provider;
}

// Splits "a&&b" into "a" and "b"; text without the separator comes back as one part. sep must not
// be empty, or start would never advance.
std::vector<std::string> SplitAt(const std::string& text, std::string_view sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

}  // namespace

std::string NetworkHelper::GetIPv6(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    // Literals are recognised first, so they need no resolver lookup.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return host + "&&ipv4";
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return host + "&&ipv6";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return host + "&&ipv4";
    }
    char text[INET6_ADDRSTRLEN] = {};
    // This answer stands if inet_ntop fails or the family is neither of the two below.
    std::string answer = host + "&&ipv4";
    if (found->ai_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) answer = std::string(text) + "&&ipv6";
    } else if (found->ai_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) answer = std::string(text) + "&&ipv4";
    }
    freeaddrinfo(found);
    return answer;
}

void NetworkHelper::GetIPTypeFrom(const std::string& answer, const std::string& serverIp, std::string& newServerIp,
                                  AddressFamily& family) {
    // Both outputs are set before the parse, so an early return leaves serverIp and IPv4.
    family = AddressFamily::InterNetwork;
    newServerIp = serverIp;
    if (answer.empty()) return;
    const std::vector<std::string> parts = SplitAt(answer, "&&");
    if (parts.size() < 2 || parts[1] != "ipv6") return;
    newServerIp = parts[0];
    family = AddressFamily::InterNetworkV6;
}

void NetworkHelper::GetIPType(const std::string& serverIp, std::string& newServerIp, AddressFamily& family) {
    family = AddressFamily::InterNetwork;
    newServerIp = serverIp;
    try {
        const std::string answer = GetIPv6(serverIp);
        GetIPTypeFrom(answer, serverIp, newServerIp, family);
        // A resolved IPv4 name connects to its numeric address.
        if (family == AddressFamily::InterNetwork) {
            const std::vector<std::string> parts = SplitAt(answer, "&&");
            // For a name that did not resolve, parts[0] is the name itself and newServerIp stays
            // as it was.
            if (parts.size() >= 2 && parts[1] == "ipv4" && !parts[0].empty()) newServerIp = parts[0];
        }
    } catch (const std::exception& e) {
        // The exception may come after the outputs were changed, so both are put back.
        family = AddressFamily::InterNetwork;
        newServerIp = serverIp;
        Debugger::LogError(std::string("GetIPv6 error:") + e.what());
    }
}

NetworkType NetworkHelper::GetNetWorkType() {
    const engine::NetworkReachability reach = engine::Application::internetReachability();
    if (reach == engine::NetworkReachability::NotReachable) return NetworkType::NT_NONE;
    NetworkTypeProvider provider;
    {
        std::lock_guard<std::mutex> guard(ProviderLock());
        // The provider is copied under the lock and called after its release, so it may itself
        // call SetNetworkTypeProvider without a deadlock.
        provider = Provider();
    }
    if (provider) return provider();
    return reach == engine::NetworkReachability::ReachableViaCarrierDataNetwork ? NetworkType::NT_WWAN
                                                                              : NetworkType::NT_WIFI;
}

void NetworkHelper::SetNetworkTypeProvider(NetworkTypeProvider provider) {
    std::lock_guard<std::mutex> guard(ProviderLock());
    Provider() = std::move(provider);
}
