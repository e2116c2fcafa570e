#pragma once
// The scripts' view of the host object: the class "GameClient" (Instance, the gateway values,
// RestartGame, the two dialogs, YieldAndCallback) and "ClientBuildSettings".
namespace luabind {
class Environment;
}

void RegisterGameClientApi(luabind::Environment& env);
// Adds the host API and RegisterGameClientApi to the Lua environment's setups, once per process.
void InstallGameClientApi();
