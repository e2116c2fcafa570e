// Resource lists arrive from the content server and from the data folder.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "platform/engine/core/Console.h"
#include "resources/DependentIndex.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // protobuf's own complaint about every string that is not UTF-8 would slow the run tenfold.
    static const bool quiet = (engine::Console::SetEcho(false), google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    std::istringstream list(std::string(reinterpret_cast<const char*>(data), size));
    if (auto datas = Base::ResourceManager::LoadResourceDatas(list)) {
        // Whatever survives the load names only files inside its folder.
        for (const auto& [key, record] : datas->resources()) {
            const std::string name = Base::ResourceManager::GetResourceFileName(key, record.suffix());
            if (name.find("..") != std::string::npos || name.starts_with("/")) __builtin_trap();
        }
        // The reverse map names every record under each key it depends on.
        Base::DependentIndex dependents;
        dependents.Build(datas.get());
        for (const auto& [key, record] : datas->resources()) {
            for (const std::string& dependency : record.depends()) {
                const auto named = dependents.Dependents(dependency);
                if (!dependents.Has(dependency) || std::find(named.begin(), named.end(), key) == named.end()) {
                    __builtin_trap();
                }
            }
        }
    }
    std::istringstream paths(std::string(reinterpret_cast<const char*>(data), size));
    Base::ResourceManager::LoadResourcePaths(paths);
    return 0;
}
