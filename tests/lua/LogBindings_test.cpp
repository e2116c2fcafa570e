// Scripts log through the facade and write files of their own, never over the client's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LuaTestClient.h"
#include "lua/bindings/LogBindings.h"
#include "platform/luabind/ScriptError.h"

namespace {

class LogBindingsTest : public luatest::LuaClient {
protected:
    static void SetUpTestSuite() {
        LuaClient::SetUpTestSuite();
        Zorv::Lua::InstallLogBindings();
    }
    // Gives the first result as text, or an empty string if the script returns nothing. A script
    // error becomes text starting with "error: ", so an empty answer also means that nothing
    // failed.
    static std::string Run(const std::string& code) {
        try {
            const auto r = LuaManager::Instance().LuaEnv()->DoString(code, "log");
            return r.empty() ? "" : r[0].AsString();
        } catch (const luabind::ScriptError& e) {
            return "error: " + e.message();
        }
    }
};

TEST_F(LogBindingsTest, ScriptsLogThroughTheFacadeAndWriteOnlyFilesOfTheirOwn) {
    Scripts({{"Lua/Main.lua", "return true"}});
    ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    EXPECT_EQ(Run("Debugger.Log('from a script'); Debugger.LogWarning(42); Debugger.LogColor('FF0000FF', true, false)"),
              "");
    EXPECT_TRUE(luatest::Records().Has("from a script"));
    EXPECT_TRUE(luatest::Records().Has("42"));

    // "./log.txt" is another spelling of the same file, so a check on the bare name would not be
    // enough.
    for (const char* own : {"log.txt", "error.txt", "./log.txt"}) {
        const std::string error = Run(std::string("LogWriter('") + own + "')");
        EXPECT_NE(error.find("is the client log's own file"), std::string::npos) << own << ": " << error;
    }
    EXPECT_NE(Run("LogWriter('../outside.txt')").find("'..'"), std::string::npos);
    // The script releases the writer before the host opens the file below. writeFile can still be
    // read after that, and holds the full path under the data folder. The test does not create the
    // notes folder itself.
    EXPECT_EQ(Run("local w = LogWriter('notes/mine.txt'); w:Log('a record\\n'); w:Flush(); w:Release(); return w.writeFile"),
              (std::filesystem::path(engine::Application::persistentDataPath()) / "notes/mine.txt").string());
    std::ifstream in(std::filesystem::path(engine::Application::persistentDataPath()) / "notes/mine.txt");
    std::string line;
    // getline drops the newline that the script put at the end of its record.
    std::getline(in, line);
    EXPECT_EQ(line, "a record");
    EXPECT_EQ(Run("return tostring(LuaManager.Instance.IsLuaRunning)"), "true");
}

}  // namespace
