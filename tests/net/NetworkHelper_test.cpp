/*
 * Tests how an answer of the form "address&&family" becomes an address and an AddressFamily, and
 * how the network type is chosen from reachability and an optional provider. Reachability and
 * provider are static settings shared by the whole process, so the last test clears them when it
 * is done.
 */
#include "net/NetworkHelper.h"

#include <gtest/gtest.h>

#include "platform/engine/core/Application.h"

TEST(NetworkHelper, AddressFamilyFollowsTheAnswerExactly) {
    const struct {
        const char* answer;
        const char* ip;
        AddressFamily family;
    } cases[] = {
        {"10.0.0.1&&ipv4", "server", AddressFamily::InterNetwork},  // IPv4 keeps the preset
        {"2001:db8::1&&ipv6", "2001:db8::1", AddressFamily::InterNetworkV6},
        {"2001:db8::1&&IPV6", "server", AddressFamily::InterNetwork},  // exact comparison
        {"2001:db8::1", "server", AddressFamily::InterNetwork},
        {"", "server", AddressFamily::InterNetwork},
        {"::1&&ipv6&&extra", "::1", AddressFamily::InterNetworkV6},
    };
    // The preset "server" and InterNetwork are the result unless the second field is exactly
    // "ipv6"; only then is the address taken from the answer. Fields after the second are ignored.
    for (const auto& c : cases) {
        std::string ip;
        AddressFamily family;
        NetworkHelper::GetIPTypeFrom(c.answer, "server", ip, family);
        EXPECT_EQ(ip, c.ip) << c.answer;
        EXPECT_EQ(family, c.family) << c.answer;
    }
}

TEST(NetworkHelper, LiteralsAndLocalhostChooseTheirFamily) {
    EXPECT_EQ(NetworkHelper::GetIPv6("10.0.0.1"), "10.0.0.1&&ipv4");
    EXPECT_EQ(NetworkHelper::GetIPv6("::1"), "::1&&ipv6");
    std::string ip;
    AddressFamily family;
    NetworkHelper::GetIPType("10.0.0.1", ip, family);
    EXPECT_EQ(ip, "10.0.0.1");
    EXPECT_EQ(family, AddressFamily::InterNetwork);
    // The hosts file may name either loopback address first, so both are accepted and the family
    // is not checked.
    NetworkHelper::GetIPType("localhost", ip, family);  // from the hosts file, no network needed
    EXPECT_TRUE(ip == "127.0.0.1" || ip == "::1") << ip;
}

TEST(NetworkHelper, NetworkTypeIsNoneWithoutInternetElseTheDeviceLayersAnswer) {
    using engine::NetworkReachability;
    // Reachability is asked first: the provider says NT_WWAN, but without internet the result is
    // still NT_NONE.
    engine::Application::SetInternetReachability(NetworkReachability::NotReachable);
    NetworkHelper::SetNetworkTypeProvider([] { return NetworkType::NT_WWAN; });
    EXPECT_EQ(NetworkHelper::GetNetWorkType(), NetworkType::NT_NONE);
    engine::Application::SetInternetReachability(NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(NetworkHelper::GetNetWorkType(), NetworkType::NT_WWAN);
    // With an empty provider the type follows reachability: local network gives NT_WIFI, carrier
    // network gives NT_WWAN.
    NetworkHelper::SetNetworkTypeProvider({});
    EXPECT_EQ(NetworkHelper::GetNetWorkType(), NetworkType::NT_WIFI);
    engine::Application::SetInternetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(NetworkHelper::GetNetWorkType(), NetworkType::NT_WWAN);
    engine::Application::SetInternetReachability(std::nullopt);
}
