// "newversion.txt" comes from the content server.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/SelfUpdateManager.h"

using Base::SelfUpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto server = SelfUpdateManager::ParseVersionFile(text);
    if (!server) {
        const int code = server.code();
        const bool known = code == SelfUpdateManager::kFailUnreadable || code == SelfUpdateManager::kFailVersionNumber ||
                           code == SelfUpdateManager::kFailVersionCrc;
        if (!known || server.message().empty()) __builtin_trap();
        return 0;
    }
    // Exactly three fields were there, and what was read writes back as a file that reads the same.
    if (std::count(text.begin(), text.end(), ' ') != 2) __builtin_trap();
    const std::string again =
        std::to_string(server->version) + " " + std::to_string(server->listCrc) + " " + server->versionStr;
    const auto reread = SelfUpdateManager::ParseVersionFile(again);
    if (!reread || reread->version != server->version || reread->listCrc != server->listCrc ||
        reread->versionStr != server->versionStr) {
        __builtin_trap();
    }
    return 0;
}
