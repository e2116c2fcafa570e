#pragma once
// GatewayConfig: the gateway configuration the scripts hand to the self-update flow (the JSON
// text their GetGatewayStr returns): the content and patch servers, the distribution channel, the
// review flag and the game server addresses.
//
// Parse is strict about types and lenient about presence: a member that is missing (or null)
// keeps its default, a member of the wrong type makes the whole text unreadable, so that a
// half-understood configuration never sends the client to the wrong server.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

struct GatewayConfig {
    std::string versionUrl;  // the client download page
    std::string patchUrl;    // base URLs of package patches and packages
    std::string patchUrl2;
    std::string bugUploadUrl;
    std::string sdk;  // the build's distribution channel
    std::string platform;
    std::string source;
    std::string channelName;
    bool isShenHe = false;      // store review mode
    bool updateInGame = false;  // packages may be updated inside the client
    std::string resourceUrl;    // content server, without the platform folder
    std::string resourceUrl2;
    std::vector<std::string> ips;  // game server addresses
    std::vector<int> ports;

    // Nothing for text that is not a JSON object of these members, with the reason in *error.
    static std::optional<GatewayConfig> Parse(std::string_view json, std::string* error = nullptr);
};

}  // namespace Base
