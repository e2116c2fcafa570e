#pragma once
// NetworkHelper: the address family to use for a server address, and the device's kind of network.
//
// GetIPv6 answers "<address>&&<family>". On this platform the family comes from the address itself:
// an IPv6 literal answers "ipv6", an IPv4 literal "ipv4", and a host name is resolved (first
// answer of the system resolver) to its numeric text and family. An unresolvable name keeps the
// name and "ipv4", so the connect that follows reports the failure.
#include <functional>
#include <string>

enum class NetworkType : int { NT_NONE = 0, NT_WIFI = 1, NT_WWAN = 2 };

enum class AddressFamily : int { InterNetwork = 2, InterNetworkV6 = 10 };

class NetworkHelper {
public:
    NetworkHelper() = delete;

    static std::string GetIPv6(const std::string& host);
    static void GetIPType(const std::string& serverIp, std::string& newServerIp, AddressFamily& family);
    // The choice GetIPType makes from a GetIPv6 answer: IPv6 only for "<address>&&ipv6" exactly.
    static void GetIPTypeFrom(const std::string& answer, const std::string& serverIp, std::string& newServerIp,
                              AddressFamily& family);

    // NT_NONE when the engine reports no internet; otherwise the device layer's answer. Until the
    // device layer installs its provider, the engine's reachability decides: local area network
    // is NT_WIFI, carrier data NT_WWAN.
    static NetworkType GetNetWorkType();
    using NetworkTypeProvider = std::function<NetworkType()>;
    // An empty provider restores the default. Any thread.
    static void SetNetworkTypeProvider(NetworkTypeProvider provider);
};
