// LuaCallHostFunctions: optional resources, loaded and downloaded on demand.
#include <string>
#include <utility>

#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"
#include "lua/LuaCallHostFunctions.h"
#include "update/OptionalResourceLoader.h"

namespace Zorv::Lua {

using Base::OptionalResourceLoader;

// Passes script requests to OptionalResourceLoader and reports back under the caller's id. Both
// loads go through LoadWithAnswer, which supplies the type and the answer callback; the download
// reports through DownloadFileFinished.
void LuaCallHostFunctions::LoadOptionalResourceAsync(const std::string& path, const std::string& typeName, int id) {
    LoadWithAnswer(typeName, id, [&path](const std::string& type, AssetAnswer answer) {
        OptionalResourceLoader::LoadOptionalAsync(path, type, std::move(answer));
    });
}

void LuaCallHostFunctions::LoadOptionalResource(const std::string& path, const std::string& typeName, int id) {
    // The lambda holds path by reference, so it must run before this call returns.
    LoadWithAnswer(typeName, id, [&path](const std::string& type, AssetAnswer answer) {
        OptionalResourceLoader::LoadOptionalRes(path, type, std::move(answer));
    });
}

void LuaCallHostFunctions::DownloadOptionalResource(const std::string& path, int id) {
    // Captures id by value, because the callback may run after this function has returned.
    OptionalResourceLoader::DownloadOptionalRes(path, [id] {
        RunWhileScriptsRun("DownloadFileFinished", [id] { HostCallLuaFunctions::DownloadFileFinished(luabind::Value(id)); });
    });
}

}  // namespace Zorv::Lua
