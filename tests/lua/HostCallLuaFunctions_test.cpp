// HostCallLuaFunctions: the script globals bound by name after the main module ran, absent ones
// left empty, rebound by every Init, inert after the environment is released.
#include <gtest/gtest.h>

#include "LuaTestClient.h"
#include "lua/HostCallLuaFunctions.h"
#include "platform/luabind/ScriptError.h"

namespace {

using luatest::Notes;
using Zorv::Lua::HostCallLuaFunctions;

// Every global the host calls except "StartBGM".
const char* kMain = R"(
    Game = {}
    function NewLuaObject(className, args) return { class = className, first = args[1], count = #args } end
    function DispatchServerMsg(payload) note("msg", #payload, payload:byte(1), payload:byte(#payload)) end
    function GetLanguage(key) return "text of " .. key end
    function GetGatewayUrl() return "http://gateway/" .. VERSION end
    function GetGatewayUrl2() return "http://gateway2/" end
    function GetGatewayStr(text) return '{"gateway":"' .. text .. '"}' end
    function NativeCallback(message) note("native", message) end
    function LoadResourceFinished(result) note("loaded", result[1], tostring(result[2])) end
    function DownloadFileFinished(id) note("downloaded", id) end
)";

class HostCallLuaFunctionsTest : public luatest::LuaClient {
protected:
    void StartVersion(const std::string& version) {
        Scripts({{"Lua/Main.lua", "VERSION = '" + version + "'\n" + kMain}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
};

TEST_F(HostCallLuaFunctionsTest, BoundByNameAndCalledWithTheirTypes) {
    StartVersion("v1");
    using H = HostCallLuaFunctions;

    const luabind::Table object = H::NewLuaObject("Game", std::vector<luabind::Value>{7, "host"});
    ASSERT_TRUE(object.valid());
    EXPECT_EQ(object.Get("class").AsString(), "Game");
    EXPECT_EQ(object.Get("first").AsInteger(), 7);
    EXPECT_EQ(object.Get("count").AsInteger(), 2);

    const std::vector<uint8_t> payload = {0, 1, 2, 255};
    H::DispatchServerMsg(payload);
    EXPECT_EQ(Notes().back(), "msg 4 0 255");
    EXPECT_EQ(H::GetLanguage("OK"), "text of OK");
    EXPECT_EQ(H::GetGatewayUrl(), "http://gateway/v1");
    EXPECT_EQ(H::GetGatewayUrl2(), "http://gateway2/");
    EXPECT_EQ(H::GetGatewayStr("abc"), R"({"gateway":"abc"})");
    H::NativeCallback("photo|ok");
    EXPECT_EQ(Notes().back(), "native photo|ok");
    H::LoadResourceFinished(std::vector<luabind::Value>{12, nullptr});
    EXPECT_EQ(Notes().back(), "loaded 12 nil");
    H::DownloadFileFinished(13);
    EXPECT_EQ(Notes().back(), "downloaded 13");

    // The one the scripts left out is empty, and calling it is an error in the host.
    EXPECT_FALSE(H::StartBGM);
    EXPECT_THROW(H::StartBGM(), luabind::ScriptError);
}

TEST_F(HostCallLuaFunctionsTest, ANewEnvironmentRebindsAndAReleasedOneIsInert) {
    StartVersion("v1");
    StartVersion("v2");  // as after a restart of the boot
    EXPECT_EQ(HostCallLuaFunctions::GetGatewayUrl(), "http://gateway/v2");

    LuaManager::Instance().Release();
    Notes().clear();
    EXPECT_TRUE(HostCallLuaFunctions::GetLanguage);  // still bound, to a released environment
    EXPECT_EQ(HostCallLuaFunctions::GetLanguage("OK"), "");
    HostCallLuaFunctions::NativeCallback("late");
    HostCallLuaFunctions::DispatchServerMsg(std::vector<uint8_t>{1});
    EXPECT_FALSE(HostCallLuaFunctions::NewLuaObject("Game", {}).valid());
    EXPECT_TRUE(Notes().empty());
}

}  // namespace
