#pragma once
// What scripts reach of the location: GPSData.Instance with StartGPS(), StopGPS() and
// GetGPSPosition() -> ok, longitude, latitude (ok false until both are known).
namespace luabind {
class Environment;
}

namespace Zorv::Lua {

void RegisterLocationApi(luabind::Environment& env);
// Adds RegisterLocationApi to LuaManager's environment setups; later calls do nothing.
void InstallLocationBindings();

}  // namespace Zorv::Lua
