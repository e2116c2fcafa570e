/*
 * Reads the gateway's JSON text into a GatewayConfig member by member. The helpers report bad
 * input by throwing, and Parse turns that into a failed result carrying the exception's text, so
 * callers handle one kind of error.
 */
#include "update/GatewayConfig.h"

#include <nlohmann/json.hpp>

#include "update/JsonFields.h"

namespace Base {

sys::Result<GatewayConfig> GatewayConfig::Parse(std::string_view json) {
    namespace F = JsonFields;
    try {
        const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end());
        F::RequireObject(root, "the gateway configuration");
        // Filled locally and returned only at the end, so an error halfway never hands out a
        // partly read configuration.
        GatewayConfig c;
        F::Read(root, "versionUrl", c.versionUrl);
        F::Read(root, "patchUrl", c.patchUrl);
        F::Read(root, "patchUrl2", c.patchUrl2);
        F::Read(root, "bugUploadUrl", c.bugUploadUrl);
        F::Read(root, "sdk", c.sdk);
        F::Read(root, "platform", c.platform);
        F::Read(root, "source", c.source);
        F::Read(root, "channelName", c.channelName);
        F::Read(root, "isShenHe", c.isShenHe);
        F::Read(root, "updateInGame", c.updateInGame);
        F::Read(root, "resourceUrl", c.resourceUrl);
        F::Read(root, "resourceUrl2", c.resourceUrl2);
        // A null pointer means there is no list to read, and ips stays empty.
        if (const nlohmann::json* ips = F::Array(root, "ips")) {
            for (const auto& ip : *ips) {
                if (!ip.is_string()) throw F::Error("an element of \"ips\" is not a string");
                c.ips.push_back(ip.get<std::string>());
            }
        }
        if (const nlohmann::json* ports = F::Array(root, "ports")) {
            // Elements go through ToInt rather than a strict type check like the one for ips, so a
            // port written as "7001" is accepted.
            for (const auto& port : *ports) c.ports.push_back(F::ToInt(port, "an element of \"ports\""));
        }
        return c;
    } catch (const std::exception& e) {
        return sys::Fail(e.what());
    }
}

}  // namespace Base
