// Resource lists arrive from the content server and from the data folder.
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/engine/core/Console.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (engine::Console::SetEcho(false), true);
    (void)quiet;
    std::istringstream list(std::string(reinterpret_cast<const char*>(data), size));
    if (auto datas = Base::ResourceManager::LoadResourceDatas(list)) {
        // Whatever survives the load names only files inside its folder.
        for (const auto& [key, record] : datas->resources()) {
            const std::string name = Base::ResourceManager::GetResourceFileName(key, record.suffix());
            if (name.find("..") != std::string::npos || name.starts_with("/")) __builtin_trap();
        }
    }
    std::istringstream paths(std::string(reinterpret_cast<const char*>(data), size));
    Base::ResourceManager::LoadResourcePaths(paths);
    return 0;
}
