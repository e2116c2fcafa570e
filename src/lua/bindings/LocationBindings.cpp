/*
 * Exposes the GPSData singleton to scripts. InstallLocationBindings queues RegisterLocationApi
 * with LuaManager once, and that setup then describes the class to each environment it is given.
 * The Instance lambda spells out its reference return type, since a deduced one would copy the
 * object.
 */
#include "lua/bindings/LocationBindings.h"

#include "device/GPSData.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {

void RegisterLocationApi(luabind::Environment& env) {
    luabind::Class<GPSData>(env, "GPSData")
        .StaticProperty("Instance", +[]() -> GPSData& { return GPSData::Instance(); })
        .Method("StartGPS", &GPSData::StartGPS)
        .Method("StopGPS", &GPSData::StopGPS)
        .Method("GetGPSPosition", &GPSData::GetGPSPosition)
        .Property("posx", &GPSData::posx)
        .Property("posy", &GPSData::posy);
}

void InstallLocationBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterLocationApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
