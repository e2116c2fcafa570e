#pragma once
// HostCallLuaFunctions: the script globals the host calls, bound once after the main module ran.
//
// Each field is a typed handle to the global of the same name. A global the scripts did not
// define leaves its field empty; calling an empty handle throws luabind::ScriptError in the
// caller. Every successful LuaManager::Init binds them anew; releasing the environment does not
// clear them, but a handle of a released environment does nothing when called, so callers that
// may run after a release check LuaManager::IsLuaRunning first. Main thread only.
#include "platform/luabind/Handles.h"

namespace luabind {
class Environment;
}

namespace Zorv::Lua {

using LuaFunction = luabind::LuaFunction;
using NewLuaObject = luabind::NewLuaObject;
using DispatchServerMsg = luabind::DispatchServerMsg;
using LuaBoolFunction = luabind::LuaBoolFunction;
using LuaStringFunction = luabind::LuaStringFunction;
using LuaStringFunction2 = luabind::LuaStringFunction2;
using LuaStringAction = luabind::LuaStringAction;
using LuaAction = luabind::LuaAction;
using LuaBehaviourFunc = luabind::LuaBehaviourFunc;
using LuaBehaviourFunc1 = luabind::LuaBehaviourFunc1;
using LuaBehaviourFunc2 = luabind::LuaBehaviourFunc2;

class HostCallLuaFunctions {
public:
    HostCallLuaFunctions() = delete;

    // In binding order.
    static inline luabind::NewLuaObject NewLuaObject;
    static inline luabind::DispatchServerMsg DispatchServerMsg;
    static inline luabind::LuaStringFunction2 GetLanguage;
    static inline luabind::LuaStringFunction GetGatewayUrl;
    static inline luabind::LuaStringFunction GetGatewayUrl2;
    static inline luabind::LuaStringFunction2 GetGatewayStr;
    static inline luabind::LuaStringAction NativeCallback;
    static inline luabind::LuaFunction StartBGM;
    static inline luabind::LuaAction LoadResourceFinished;
    static inline luabind::LuaAction DownloadFileFinished;

    static void Init(const luabind::Environment& luaenv);
};

}  // namespace Zorv::Lua
