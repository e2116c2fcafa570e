#include "lua/LogPrint.h"

#include <lua.hpp>

#include <exception>
#include <string_view>

#include "log/Debugger.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {

void PushPrintText(lua_State* L) {
    const int n = lua_gettop(L);  // before the buffer takes a stack slot of its own
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&buffer, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
}

namespace {

// Only Lua values live while Lua may raise (tostring metamethods), so no long jump skips a
// destructor.
int LogPrint(lua_State* L) {
    PushPrintText(L);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    try {
        Debugger::Log(std::string_view(text, length));
    } catch (const std::exception&) {
        // Logging must never take the script down.
    }
    return 0;
}

}  // namespace

void InstallLogPrint() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(
            [](luabind::Environment& env) { lua_register(env.state(), "print", &LogPrint); });
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
