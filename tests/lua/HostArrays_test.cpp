// Host arrays as scripts use them: indexed from 0, writable inside their length, with Length;
// byte arrays pass where the host takes bytes, int arrays where it takes integers; the reused
// asset-answer array carries its id at 0.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LuaTestClient.h"
#include "lua/bindings/HostApiBindings.h"
#include "lua/bindings/NetBindings.h"
#include "platform/luabind/ScriptError.h"

namespace {

// The bindings are installed once for the suite, while each test gets a new environment from Init.
class HostArraysTest : public luatest::LuaClient {
protected:
    static void SetUpTestSuite() {
        LuaClient::SetUpTestSuite();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallNetBindings();
    }
    void SetUp() override {
        LuaClient::SetUp();
        // `show` joins its arguments with "|". select("#", ...) counts nil arguments as well, and
        // tostring is needed because table.concat refuses nil and booleans.
        Scripts({{"Lua/Main.lua", R"(
            H = Zorv.Lua.LuaCallHostFunctions
            function show(...)
                local out = {}
                for i = 1, select("#", ...) do out[i] = tostring((select(i, ...))) end
                return table.concat(out, "|")
            end
        )"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    // Turns an expression into one string. An uncaught script error becomes "error: ..." text, so
    // it shows as a failed comparison and does not end the test.
    static std::string Show(const std::string& expr) {
        try {
            auto r = LuaManager::Instance().LuaEnv()->DoString("return show(" + expr + ")", "test");
            return r.empty() ? "<none>" : r[0].AsString();
        } catch (const luabind::ScriptError& e) {
            return "error: " + e.message();
        }
    }
};

TEST_F(HostArraysTest, ReadWriteLengthAndRefusals) {
    ASSERT_EQ(Show("0"), "0");
    // Both arrays are globals shared by the cases below, which therefore depend on their order:
    // the values 255 and 7 written in the second row are the ones the memory stream gives back in
    // the fifth.
    LuaManager::Instance().LuaEnv()->DoString("b = H.NewByteArray(4); i = H.NewIntArray(3)", "test");
    // The refused values lie just past the limits: index 4 for Length 4, and 256 for a byte.
    // -2147483648 is the smallest 32-bit integer and must be accepted. The prefix [string
    // "test"]:1: comes from the chunk name and line, so each expression has to stay on the first
    // line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"b.Length, #b, b[0], b[3], tostring(b)", "4|4|0|0|byte[4]"},
        {"(function() b[0] = 255; b[3] = 7; return b[0], b[3] end)()", "255|7"},
        {"(function() i[2] = -2147483648; return i[2], i.Length end)()", "-2147483648|3"},
        {"Base.MemoryStream():Write(b) == nil", "true"},
        {"(function() local s = Base.MemoryStream(); s:Write(b); local a = s:ToArray(); return a.Length, a[0], a[3] end)()",
         "4|255|7"},
        {"pcall(function() return b[4] end)", "false|[string \"test\"]:1: array index 4 out of range (Length 4)"},
        {"pcall(function() return b[-1] end)", "false|[string \"test\"]:1: array index -1 out of range (Length 4)"},
        {"pcall(function() b[1] = 256 end)", "false|[string \"test\"]:1: byte array element 1: 256 is not a byte"},
        {"pcall(function() i[0] = 1.5 end)", "false|[string \"test\"]:1: int array element 0: 1.5 is not an int"},
        {"pcall(function() b.x = 1 end)", "false|[string \"test\"]:1: array index must be an integer, got string"},
        {"b[1], i[0]", "0|0"},  // refused writes changed nothing
    };
    for (const auto& [expr, expected] : cases) EXPECT_EQ(Show(expr), expected) << expr;
}

}  // namespace
