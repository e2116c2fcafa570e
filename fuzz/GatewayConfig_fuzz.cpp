// The gateway configuration is JSON text the scripts fetched from the network.
#include <cstdint>
#include <string>
#include <string_view>

#include "update/GatewayConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = Base::GatewayConfig::Parse(text);
    // A refusal always says why.
    if (!config && config.message().empty()) __builtin_trap();
    if (config && config->ips.size() + config->ports.size() > size) __builtin_trap();
    return 0;
}
