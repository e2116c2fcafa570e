/*
 * The result starts as the key and is overwritten only once GetLanguage has returned, so a failure
 * keeps the key.
 */
#include "lua/ScriptText.h"

#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"

namespace Zorv::Lua {

std::string ScriptText(std::string_view key) {
    std::string text(key);
    if (!HostCallLuaFunctions::GetLanguage) return text;
    RunWhileScriptsRun("GetLanguage", [&] { text = HostCallLuaFunctions::GetLanguage(key); });
    return text;
}

}  // namespace Zorv::Lua
