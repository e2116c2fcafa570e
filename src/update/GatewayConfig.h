#pragma once
// GatewayConfig: the gateway configuration the scripts hand to the self-update flow (the JSON
// text their GetGatewayStr returns): the content and patch servers, the distribution channel, the
// review flag and the game server addresses.
//
// Parse is strict about types and lenient about presence: a member that is missing (or null)
// keeps its default, a member of the wrong type makes the whole text unreadable, so that a
// half-understood configuration never sends the client to the wrong server. Two spellings that
// servers use are read as meant, with a warning in the log: a number written as a string
// ("ports": ["7001"]) and a boolean written as 0 or 1 ("isShenHe": 0).
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Result.h"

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

    // Why not, for text that is not a JSON object of these members.
    static sys::Result<GatewayConfig> Parse(std::string_view json);
};

}  // namespace Base
