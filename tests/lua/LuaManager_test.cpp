// LuaManager: the script archive behind `require`, start-up failures and repair mode, the data
// archive, the start-up watchdog and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "LuaTestClient.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Object.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/luabind/ScriptError.h"

namespace {

using luatest::Files;
using luatest::Records;
using luatest::Notes;
using luatest::Text;

// Takes the process-wide script manager through Init, Start, StartUpdate and Release against
// archives that each test packs and writes to its own folder. Results are read from three places:
// the notes scripts leave through note(...), the captured log records, and the stored settings
// that carry repair mode to the next start. Errors travel from the logging facade to the manager's
// error hook, and whether they cause a restart depends on their falling between Start and
// StartUpdate. The manager, the records and the notes outlive a test, so the tests count on the
// client's SetUp and TearDown to reset them.
constexpr int kError = 0;
constexpr int kWarning = 2;
constexpr int kException = 4;

class LuaManagerTest : public luatest::LuaClient {
protected:
    LuaManager& lua = LuaManager::Instance();
};

// The modules form a chain: Main requires UI.Login, which requires Lua.Util.Strings. The proto
// entry has a dot inside its file name, so a lookup that turned dots into folder separators would
// miss it.
const Files kGame = {
    {"Lua/Main.lua", R"(
        local login = require "UI.Login"
        note("main", login.name)
        function StartLuaGame() note("start") end
        function EndGame() note("end") end
    )"},
    // Stored with another case and a backslash, as some packers write entries.
    {"ui\\login.LUA", R"(
        local strings = require "Lua.Util.Strings"
        note("login")
        return { name = strings.title }
    )"},
    {"Lua/Util/Strings.lua", R"( note("strings") return { title = "Welcome" } )"},
    {"Proto/Game.v2.proto", "syntax = \"proto3\";"},
};

TEST_F(LuaManagerTest, InitRunsTheMainModuleWithNestedRequires) {
    Scripts(kGame);
    // The inner quotes belong to the argument, and the module name is passed this way to Init
    // throughout.
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    EXPECT_TRUE(lua.IsLuaRunning());
    // A require runs the whole module before it returns, so the innermost module notes first and
    // Main last, with the title handed up from Strings through Login.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"strings", "login", "main Welcome"}));
    // Stored gives -1 for a key that is absent, so this means repair mode was never written, not
    // that it was written as off.
    EXPECT_EQ(Stored("FIX_GAME_CLIENT"), -1);
    EXPECT_TRUE(Records().Has(3, " ms"));
    EXPECT_TRUE(Records().Texts(kError).empty());

    lua.Start();
    EXPECT_EQ(Notes().back(), "start");
    // The start-up phase outlasts the call to Start. The watchdog tests below depend on this,
    // since they log errors after Start has returned and still expect a restart.
    EXPECT_TRUE(lua.IsLuaStarting());

    // Modules run once; "pbc" is built in.
    lua.LuaEnv()->DoString(R"( require "UI.Login"  note(type(require("pbc").encode)) )");
    EXPECT_EQ(Notes().back(), "function");
    EXPECT_EQ(std::count(Notes().begin(), Notes().end(), "login"), 1);
}

TEST_F(LuaManagerTest, RequireReadsTheArchiveOnly) {
    // A module beside the process must not be found through the interpreter's file searchers.
    const std::string outside = "ZorvOutsideModule";
    { std::ofstream(outside + ".lua") << "note('outside ran') return {}"; }
    Files files = kGame;
    // Each require is wrapped in pcall, so the four failures become notes and Init still succeeds.
    // The find call uses plain matching because the dots in the names would otherwise act as Lua
    // patterns.
    files["Lua/Main.lua"] = R"(
        for _, name in ipairs({"Lua.Missing", "ZorvOutsideModule", "..Lua.Main", "/Lua.Main"}) do
            local ok, err = pcall(require, name)
            note(name, ok, (tostring(err):find("no host loader has '" .. name .. "'", 1, true) ~= nil))
        end
    )";
    Scripts(files);
    const bool ok = lua.Init("'Lua.Main'");
    // The result is kept and the file removed before the assertion, because a failed ASSERT_TRUE
    // leaves the test at once and would leave the module in the working folder.
    std::remove((outside + ".lua").c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"Lua.Missing false true", "ZorvOutsideModule false true",
                                                 "..Lua.Main false true", "/Lua.Main false true"}));
    const auto errors = Records().Texts(kError);
    // One error per name, in the order of the script's list. The first two are ordinary misses
    // that show the path built from the name (Lua.Missing becomes Lua/Missing.lua), while the last
    // two are turned away with a different message.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "file: Lua/Missing.lua not find!");
    EXPECT_EQ(errors[1], "file: ZorvOutsideModule.lua not find!");
    EXPECT_NE(errors[2].find("refused"), std::string::npos);
    EXPECT_NE(errors[3].find("refused"), std::string::npos);
}

TEST_F(LuaManagerTest, LoadPbFileLooksUpTheExactPath) {
    Scripts(kGame);
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    // Case and slash direction are ignored here as they are for modules, but the dot in "Game.v2"
    // has to stay a dot.
    EXPECT_EQ(Text(lua.LoadPbFile("proto/GAME.v2.proto")), "syntax = \"proto3\";");
    EXPECT_EQ(Text(lua.LoadPbFile("Proto\\Game.v2.proto")), "syntax = \"proto3\";");
    Records().Clear();
    // The first path differs from the stored entry only by a slash in place of a dot; the other
    // two name the right file through a parent folder or from the root.
    for (const char* path : {"Proto/Game/v2.proto", "../Proto/Game.v2.proto", "/Proto/Game.v2.proto"}) {
        EXPECT_FALSE(lua.LoadPbFile(path).has_value()) << path;
    }
    const auto errors = Records().Texts(kError);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "file: Proto/Game/v2.proto not find!");
    EXPECT_NE(errors[1].find("refused"), std::string::npos);
}

// Every layer of the archive and every way the main module can fail ends the same way: no
// environment, the reason logged, repair mode stored for the next start.
TEST_F(LuaManagerTest, FailedInitStoresRepairMode) {
    const std::vector<uint8_t> zipped = ArchivePacker::Zip(luatest::Entries(kGame));
    struct Case {
        const char* what;
        // A function rather than ready bytes, so a case can also stand for a missing file by
        // returning nothing.
        std::function<std::optional<std::vector<uint8_t>>()> archive;  // nothing: no file at all
        std::string logged;                                            // part of the exception
    };
    // The cases run from the outermost layer inwards: the file, the RC4 cipher, the LZMA
    // container, the zip, an entry, and last the module itself. Each damaged layer is wrapped
    // again in the layers outside it, so that the failure comes from the layer under test.
    const std::vector<Case> cases = {
        {"no archive", [] { return std::nullopt; }, "Install/Unpackage/Lua.bin: the archive is missing"},
        {"another RC4 key",
         [&] {
             auto bytes = luatest::Container(zipped);
             const uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             // RC4 carries no check of its own, so a wrong key still yields bytes. They are first
             // found to be wrong when read as a container, hence the expected text.
             Rc4::rc4_encrypt(other, bytes.data(), sizeof other, bytes.size());
             return bytes;
         },
         "LZMA container"},
        {"truncated LZMA stream",
         [&] {
             auto bytes = luatest::Container(zipped);
             bytes.resize(bytes.size() / 2);
             return luatest::Enciphered(bytes);
         },
         "LZMA container"},
        {"forged decompressed length",
         [&] {
             auto bytes = luatest::Container(zipped);
             // Read as a little-endian number, the four bytes become 0x7fffffff, which is
             // 2147483647 and far beyond the real size of this small archive.
             bytes[0] = bytes[1] = bytes[2] = 0xff;
             bytes[3] = 0x7f;
             return luatest::Enciphered(bytes);
         },
         "LZMA container"},
        {"not a zip", [] { return luatest::Enciphered(luatest::Container(luatest::Bytes("plain text, no zip"))); },
         "not a zip archive"},
        {"damaged entry data",
         [] {
             // One stored entry, so that its bytes can be found and changed: the checksum fails.
             auto bytes = ArchivePacker::Zip({{"Lua/Main.lua", luatest::Bytes("note('a fairly long main module')"), true}});
             const std::string text = Text(bytes);
             // Changing one letter inside the string leaves valid Lua, so the module would run if
             // the checksum were not compared. Text maps bytes to characters one to one, so the
             // offset found in it is also the offset in bytes.
             bytes[text.find("fairly")] = 'F';
             return luatest::Enciphered(luatest::Container(bytes));
         },
         "error loading module 'Lua.Main'"},
        {"no main module", [] { return luatest::Packed({{"Lua/Other.lua", "return 1"}}); }, "module 'Lua.Main' not found"},
        {"syntax error", [] { return luatest::Packed({{"Lua/Main.lua", "function ("}}); },
         "error loading module 'Lua.Main'"},
        {"main raises", [] { return luatest::Packed({{"Lua/Main.lua", "error('broken main')"}}); }, "broken main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the value 1 left by the previous case would satisfy the repair-mode check
        // below.
        engine::StoredSettings::Instance().DeleteAll();
        Records().Clear();
        // The previous case's archive has to go, or the case that writes no file would load that
        // one.
        std::filesystem::remove(ArchivePath(LuaManager::kScriptArchive));
        if (auto bytes = c.archive()) WriteArchive(LuaManager::kScriptArchive, *bytes);
        EXPECT_FALSE(lua.Init("'Lua.Main'"));
        EXPECT_FALSE(lua.IsLuaRunning());
        EXPECT_EQ(Stored("FIX_GAME_CLIENT"), 1);
        const auto errors = Records().Texts(kError);
        // The timing record is written on failure too, as the last error; after a successful Init
        // it appears at level 3 instead.
        EXPECT_TRUE(!errors.empty() && errors.back().ends_with(" ms"));
        EXPECT_TRUE(Records().Has(kException, c.logged)) << testing::PrintToString(
            Records().Texts(kException));
    }

    // The boot's next attempt with a good archive starts.
    Scripts(kGame);
    // Repair mode is still stored as 1 from the last case, and that does not keep Init from
    // succeeding.
    EXPECT_TRUE(lua.Init("'Lua.Main'"));
}

TEST_F(LuaManagerTest, DataTablesAndLanguageFallback) {
    Scripts(kGame);
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    Data({{"Data/Songs.bytes", "songs"}, {"Data/Items.bytes", "items"}, {"data\\language_de\\items.BYTES", "Gegenstand"}});

    // Nothing is open before the scripts ask for it.
    EXPECT_FALSE(lua.LoadConfigFile("Songs").has_value());
    // A missing table is a warning, unlike a missing script or proto file, which is logged as an
    // error.
    EXPECT_EQ(Records().Last(kWarning), "file: Data/Songs.bytes not find!");

    lua.LoadConfigBinFile();
    struct Case {
        const char* language;
        const char* table;
        std::string expected;
    };
    // The language's own folder is tried first and the common table second. With "de", Items comes
    // from data\language_de, while Songs has no German entry and falls back to Data/Songs.bytes.
    // "<nothing>" is how Text shows an empty optional.
    for (const Case& c : std::vector<Case>{{"", "Items", "items"},
                                           {"de", "Items", "Gegenstand"},
                                           {"en", "Items", "items"},  // no English table: the common one
                                           {"de", "Songs", "songs"},
                                           {"de", "Missing", "<nothing>"}}) {
        SCOPED_TRACE(std::string(c.language) + "/" + c.table);
        Base::ResourceManager::Language = c.language;
        EXPECT_EQ(Text(lua.LoadLanguageConfigFile(c.table)), c.expected);
    }
    // After both lookups fail, the last warning names the common path and not the language folder.
    EXPECT_EQ(Records().Last(kWarning), "file: Data/Missing.bytes not find!");
    EXPECT_EQ(Text(lua.LoadConfigFile("songs")), "songs");

    // A second call reopens the archive; a broken one leaves none open.
    Data({{"Data/Songs.bytes", "new songs"}});
    lua.LoadConfigBinFile();
    EXPECT_EQ(Text(lua.LoadConfigFile("Songs")), "new songs");
    WriteArchive(LuaManager::kDataArchive, luatest::Bytes("garbage"));
    lua.LoadConfigBinFile();
    // The tables read a moment ago must not be served from the earlier archive once the reload has
    // failed.
    EXPECT_FALSE(lua.LoadConfigFile("Songs").has_value());
    EXPECT_TRUE(Records().Has(kError, "Install/Unpackage/Data.bin: LZMA container"));
}

TEST_F(LuaManagerTest, ReleaseCallsEndGameOnceAndClosesTheArchives) {
    Scripts(kGame);
    Data({{"Data/Songs.bytes", "songs"}});
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    lua.LoadConfigBinFile();
    // Drops the notes made while Init ran the modules, so the whole list can be compared with
    // EndGame's single note.
    Notes().clear();
    lua.Release();
    // With the environment already gone, the second call has to be harmless and must not run
    // EndGame again.
    lua.Release();
    EXPECT_EQ(Notes(), std::vector<std::string>{"end"});
    EXPECT_FALSE(lua.IsLuaRunning());
    EXPECT_FALSE(lua.LoadPbFile("Proto/Game.v2.proto").has_value());
    EXPECT_FALSE(lua.LoadConfigFile("Songs").has_value());
    // Starting without an environment raises an error instead of passing silently.
    EXPECT_THROW(lua.Start(), luabind::ScriptError);

    // A failing EndGame is logged and the release goes on.
    Files files = kGame;
    // The note comes before the error, which proves that EndGame was entered and not skipped.
    files["Lua/Main.lua"] = "function EndGame() note('end') error('cannot end') end";
    Scripts(files);
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    Notes().clear();
    lua.Release();
    EXPECT_EQ(Notes(), std::vector<std::string>{"end"});
    EXPECT_FALSE(lua.IsLuaRunning());
    EXPECT_TRUE(Records().Has(kException, "cannot end"));
}

// ---- The start-up watchdog ----

class BootProbe : public engine::Behaviour {
public:
    // Adding the component to an active object counts as the first enable, so one off-and-on cycle
    // ends with two enables and one disable.
    int enables = 0;
    int disables = 0;
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
};

// The co_return makes this a coroutine, so an exception from Start ends up in the routine and not
// in the test body that started it.
engine::Routine StartScripts() {
    LuaManager::Instance().Start();  // a throw is logged by the engine, as in the boot
    co_return;
}

TEST_F(LuaManagerTest, AScriptErrorDuringStartUpRestartsTheBootOnce) {
    Files files = kGame;
    files["Lua/Main.lua"] = "function StartLuaGame() error('boom') end";
    Scripts(files);
    // A value other than 0, so that the later check can tell a reset counter from one that was
    // never touched.
    engine::StoredSettings::Instance().SetInt("GAME_CLIENT_RESTART_TIMES", 2);
    auto launchObject = engine::SceneObject::Create("Launch");
    auto probe = launchObject->AddComponent<BootProbe>();
    int restarts = 0;
    // Stands in for the boot: it finds the behaviour on the object it is given and runs the
    // manager's restart routine there. Returning true reports that the restart was taken on.
    lua.SetLaunchRestarter([&](const std::shared_ptr<engine::SceneObject>& launch) {
        ++restarts;
        auto boot = launch->GetComponent<BootProbe>();
        boot->StartRoutine(LuaManager::Instance().RestartGameLaunch(launch));
        return true;
    });
    lua.SetGameRestarter([] {
        ADD_FAILURE() << "the Launch object restarts the boot";
        return true;
    });
    ASSERT_TRUE(lua.Init("'Lua.Main'"));

    // The routine runs at once up to its end, so the chain from the Lua error through the log to
    // the restarter is complete before the next line.
    probe->StartRoutine(StartScripts());
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(lua.IsLuaStarting());
    EXPECT_EQ(Stored("FIX_GAME_CLIENT"), 1);
    EXPECT_EQ(Stored("GAME_CLIENT_RESTART_TIMES"), 0);
    // The start-up phase has ended with the first error, so this one finds nothing left to
    // restart.
    Debugger::LogError("a second error right after");
    EXPECT_EQ(restarts, 1);

    // The restart waits a frame, then cycles the Launch object with the environment released.
    EXPECT_TRUE(lua.IsLuaRunning());
    // The environment is still alive before these frames, because the error came from a script
    // that was running in it.
    Frames(3);
    EXPECT_FALSE(lua.IsLuaRunning());
    EXPECT_EQ(probe->disables, 1);
    EXPECT_EQ(probe->enables, 2);
    EXPECT_TRUE(launchObject->activeSelf());
    EXPECT_EQ(restarts, 1);
    // A Launch object left in the scene could draw the restart in later tests, which expect the
    // game restarter to be called.
    engine::Object::DestroyImmediate(launchObject.get());
}

TEST_F(LuaManagerTest, ErrorsFromOtherThreadsRestartOnTheMainThread) {
    Scripts(kGame);
    int restarts = 0;
    bool onMain = false;
    // This test creates no Launch object, so the restart is expected to go through the game
    // restarter.
    lua.SetGameRestarter([&] {
        ++restarts;
        onMain = engine::IsMainThread();
        return true;
    });
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    lua.Start();
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([] { Debugger::LogError("worker failed"); });
    for (auto& w : workers) w.join();
    // All the workers have finished by now, so a restart made directly on one of their threads
    // would already be counted. The stored setting is untouched for the same reason: both wait for
    // the main thread.
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(Stored("FIX_GAME_CLIENT"), -1);
    Frames(2);
    // Four errors from four threads collapse into a single restart.
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(Stored("FIX_GAME_CLIENT"), 1);
}

TEST_F(LuaManagerTest, ErrorsAfterTheUpdateBeganDoNotRestart) {
    Scripts(kGame);
    int restarts = 0;
    // Counts the call and reports success, since the incremented value is above 0.
    lua.SetGameRestarter([&] { return ++restarts > 0; });
    Debugger::LogError("before the scripts start");
    ASSERT_TRUE(lua.Init("'Lua.Main'"));
    Debugger::LogError("after Init, before Start");
    lua.Start();
    lua.StartUpdate();
    Debugger::LogError("during the update");
    // Gives a restart that was queued for the main thread the chance to run, so a count of 0
    // really means that none was requested.
    Frames(2);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(Stored("FIX_GAME_CLIENT"), -1);
}

}  // namespace
