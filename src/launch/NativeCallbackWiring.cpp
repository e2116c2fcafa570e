/*
 * Registers a handler that passes device messages to a script function, testing for each message,
 * inside the guard, whether the function is defined.
 */
#include "launch/NativeCallbackWiring.h"

#include <string>

#include "launch/NativeInterfaceHelper.h"
#include "lua/GuardedScriptCall.h"
#include "lua/HostCallLuaFunctions.h"

void WireNativeCallback() {
    NativeInterfaceHelper::SetScriptCallback([](const std::string& message) {
        Zorv::Lua::RunWhileScriptsRun("NativeCallback", [&] {
            if (Zorv::Lua::HostCallLuaFunctions::NativeCallback) Zorv::Lua::HostCallLuaFunctions::NativeCallback(message);
        });
    });
}
