#pragma once
// What scripts reach of the logging facade and the Lua environment: Debugger (Log, LogWarning,
// LogError, LogException, LogAssertion, LogColor, AddColor, GetLogFormat, GetTypeStr), LogWriter
// (a writer of a file in the persistent data folder) and LuaManager (its Instance and the loads
// and watchdog operations scripts may call while they run).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterLogApi(luabind::Environment& env);
// Adds RegisterLogApi to LuaManager's environment setups; later calls do nothing.
void InstallLogBindings();

}  // namespace Zorv::Lua
