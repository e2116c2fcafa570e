// "patchs.txt" comes from the patch server.
#include <cstdint>
#include <string>
#include <string_view>

#include "update/PatchConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = Base::PatchConfig::Parse(text);
    // A refusal always says why.
    if (!config && config.message().empty()) __builtin_trap();
    if (config) {
        // Every channel and patch is an object of its own in the text, at least "{}".
        size_t objects = config->channels.size();
        for (const auto& channel : config->channels) objects += channel.patchs.size();
        if (objects * 2 > size) __builtin_trap();
    }
    return 0;
}
