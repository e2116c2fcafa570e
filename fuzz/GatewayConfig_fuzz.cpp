// The gateway configuration is JSON text the scripts fetched from the network.
#include <cstdint>
#include <string>
#include <string_view>

#include "update/GatewayConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto config = Base::GatewayConfig::Parse(text, &error);
    // Either a configuration or a reason, never both and never neither.
    if (config.has_value() == !error.empty()) __builtin_trap();
    if (config && config->ips.size() + config->ports.size() > size) __builtin_trap();
    return 0;
}
