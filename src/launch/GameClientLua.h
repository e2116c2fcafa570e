#pragma once
// The scripts' view of the host object: the class "GameClient" (Instance, the gateway values,
// RestartGame, the two dialogs, YieldAndCallback) and "ClientBuildSettings"; the host API's
// YieldAndCallback (the live host object's), and the bridge to the device layer
// ("NativeFunctions": dialogs and permissions with script callbacks, clipboard, memory, quitting;
// "NativeInterfaceHelper.ExecuteNative").
namespace luabind {
class Environment;
}

void RegisterGameClientApi(luabind::Environment& env);
// Adds the host API and RegisterGameClientApi to the Lua environment's setups, once per process.
void InstallGameClientApi();
