// Scripts read the position through GPSData.Instance: false until both values are known, then
// the longitude and the latitude.
#include <gtest/gtest.h>

#include <cmath>

#include "device/GPSData.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/LocationBindings.h"

namespace {

using luatest::Notes;

class LocationScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallLocationBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    static void Run(const std::string& script) { LuaManager::Instance().LuaEnv()->DoString(script, "test"); }
};

TEST_F(LocationScripts, GetGPSPositionGivesLongitudeAndLatitudeOnceKnown) {
    GPSData::Instance().posx = NAN;
    GPSData::Instance().posy = NAN;
    Run("note('before', (GPSData.Instance:GetGPSPosition()))");
    GPSData::Instance().posx = 2.5f;
    GPSData::Instance().posy = 48.5f;
    Run("local ok, x, y = GPSData.Instance:GetGPSPosition() note('after', ok, x, y)");
    // StopGPS without a start does nothing, from scripts too.
    Run("GPSData.Instance:StopGPS() note('stopped')");
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[0], "before false");
    EXPECT_EQ(Notes()[1], "after true 2.5 48.5");
    GPSData::Instance().posx = NAN;
    GPSData::Instance().posy = NAN;
}

}  // namespace
