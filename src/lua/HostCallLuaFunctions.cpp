/*
 * Fills the static handles by looking up script globals by name in the given environment. Init has
 * to run after the scripts have defined these globals, and a later call overwrites every handle.
 */
#include "lua/HostCallLuaFunctions.h"

#include "platform/luabind/Environment.h"

namespace Zorv::Lua {

void HostCallLuaFunctions::Init(const luabind::Environment& luaenv) {
    // The string must match the script's global, and the type argument must fit the field that
    // receives the handle.
    NewLuaObject = luaenv.GetHandle<luabind::NewLuaObject>("NewLuaObject");
    DispatchServerMsg = luaenv.GetHandle<luabind::DispatchServerMsg>("DispatchServerMsg");
    GetLanguage = luaenv.GetHandle<luabind::LuaStringFunction2>("GetLanguage");
    GetGatewayUrl = luaenv.GetHandle<luabind::LuaStringFunction>("GetGatewayUrl");
    GetGatewayUrl2 = luaenv.GetHandle<luabind::LuaStringFunction>("GetGatewayUrl2");
    GetGatewayStr = luaenv.GetHandle<luabind::LuaStringFunction2>("GetGatewayStr");
    NativeCallback = luaenv.GetHandle<luabind::LuaStringAction>("NativeCallback");
    StartBGM = luaenv.GetHandle<luabind::LuaFunction>("StartBGM");
    LoadResourceFinished = luaenv.GetHandle<luabind::LuaAction>("LoadResourceFinished");
    DownloadFileFinished = luaenv.GetHandle<luabind::LuaAction>("DownloadFileFinished");
}

}  // namespace Zorv::Lua
