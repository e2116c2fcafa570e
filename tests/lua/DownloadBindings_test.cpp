// Scripts driving the download classes against a real content server on loopback: a list with all
// three callbacks, which must reach the script on the main thread although the scheduler reports
// single files from its worker; the threaded file downloader handing its bytes over; save paths
// outside the data folder refused; and the host API's optional-resource answers.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "LuaTestClient.h"
#include "app/serve/ContentServer.h"
#include "base/FileHelper.h"
#include "lua/bindings/DownloadBindings.h"
#include "lua/bindings/HostApiBindings.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "update/download/Downloader.h"

namespace {

using luatest::Records;
using luatest::Notes;

// The main module holds the two globals through which the host answers resource requests. The
// answer array is read from index 0, the id, and index 1, the resource. tostring turns a missing
// resource into the word "nil" in the note.
const char* kMain = R"(
    function LoadResourceFinished(result) note("loaded", result[0], tostring(result[1])) end
    function DownloadFileFinished(id) note("downloaded", id) end
    return true
)";

// Bytes that differ at every offset a test is likely to check.
std::string Pattern(size_t size) {
    // An xorshift generator with a fixed start value, so a size gives the same bytes on each run.
    // The start must not be zero, because shifts and xors of zero stay zero. A shorter pattern is
    // the beginning of a longer one: Pattern(3000) equals the first 3000 bytes of Pattern(70000).
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low eight bits are kept, so zero bytes occur in the content too.
        c = static_cast<char>(x);
    }
    return bytes;
}

// Answers for the thread that runs the calling script, which is how a callback reports where it
// was invoked. The returned 1 tells Lua that one value was pushed.
int OnMainThread(lua_State* L) {
    lua_pushboolean(L, engine::IsMainThread() ? 1 : 0);
    return 1;
}

class DownloadScripts : public luatest::LuaClient {
protected:
    static void SetUpTestSuite() {
        LuaClient::SetUpTestSuite();
        // The static local runs the registration once per process, even if the suite is set up
        // again, as with repeated test runs. Without it each repeat would add one more setup
        // callback.
        static const bool once = [] {
            LuaManager::Instance().AddEnvironmentSetup(
                [](luabind::Environment& env) { lua_register(env.state(), "on_main", &OnMainThread); });
            return true;
        }();
        (void)once;
    }
    // The bindings, the running server and Main.lua come before Init. The global "base" comes
    // last, because it needs both the environment that Init makes and the address of the started
    // server.
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallHostApi();
        Zorv::Lua::InstallDownloadBindings();
        std::filesystem::create_directories(served_.path());
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        Scripts({{"Lua/Main.lua", kMain}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        Env().SetGlobal("base", server_.BaseUrl());
    }
    void TearDown() override {
        // Lists of a failing test end before the server and the folders go.
        for (int i = 0; i < 5000 && Base::Downloader::DownloadingCount() > 0; ++i) Frame();
        // The scripts end while the server still runs, and the server stops after them.
        LuaClient::TearDown();
        server_.Stop();
    }

    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    // Game time advances 0.02 s a frame, while the sleep gives the transfer threads at least one
    // real millisecond.
    static void Frame() {
        engine::FrameLoop::Instance().RunFrame(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Transfers run on threads: real time passes between frames. Bounded so that a fault fails.
    static bool FramesUntilNotes(size_t count) {
        // The limit is 5000 frames of at least 1 ms each, so giving up takes at least five
        // seconds. If the notes are already there, no frame runs.
        for (int i = 0; i < 5000 && Notes().size() < count; ++i) Frame();
        return Notes().size() >= count;
    }
    // Returns the content it wrote, so a test can keep it and compare it with what arrives.
    std::string Serve(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(served_.path() / name, bytes);
        return bytes;
    }
    // Reads below the persistent data folder, against which relative save paths are resolved.
    static std::string Saved(const std::string& name) {
        return testsupport::ReadFile(std::filesystem::path(engine::Application::persistentDataPath()) / name);
    }

    // Must be declared before server_, whose initializer reads its path. Destruction runs the
    // other way round, so the server goes before the folder.
    testsupport::TempDir served_;
    ContentServer server_{served_.str()};
};

// The two files may finish in either order, so the script sorts their names before noting them.
// `main` is and-ed in all three callbacks, so a single call off the main thread leaves it false
// for good.
TEST_F(DownloadScripts, AListReportsEachFileProgressAndTheEndOnTheMainThread) {
    const std::string a = Serve("a.bin", Pattern(3000));
    const std::string b = Serve("b.bin", Pattern(70000));
    // The checksum is taken from the bytes that were served, and only a.bin is given one; b.bin
    // passes 0.
    Env().SetGlobal("crcA", static_cast<int64_t>(FileHelper::GetCrc(a)));
    Run(R"(
        singles, fractions, main = {}, {}, true
        local files = {
            Base.DownloadFile(base .. "a.bin", "", "dl/a.bin", 3, crcA),
            Base.DownloadFile(base .. "b.bin", "", "dl/b.bin", 69, 0),
        }
        d = Base.Downloader.DownloadFiles(files,
            function(args)
                main = main and on_main()
                table.sort(singles)
                local last = fractions[#fractions]
                note("finish", args.tag, table.concat(singles, ","), last[1], last[2], last[3].tag, main)
            end,
            function(p)
                main = main and on_main()
                fractions[#fractions + 1] = p
            end,
            function(file)
                main = main and on_main()
                singles[#singles + 1] = file.savePath:match("[^/]+$")
            end,
            {tag = "t1"})
        note("started", d ~= nil, d.TotoalSize)
    )");
    // One note comes from the script itself and one from the finish callback. Their order shows
    // that DownloadFiles returned before the list ended.
    ASSERT_TRUE(FramesUntilNotes(2));
    // The total is the sum of the sizes declared in the list, 3 + 69 = 72, and not the byte counts
    // 3000 and 70000.
    EXPECT_EQ(Notes()[0], "started true 72");
    // The last progress report carries the full fraction, the size 72 and the same tagged table
    // that the finish callback gets.
    EXPECT_EQ(Notes()[1], "finish t1 a.bin,b.bin 1.0 72 t1 true");
    Run(R"( note("done", d.IsDone, d.Progress) )");
    EXPECT_EQ(Notes().back(), "done true 1.0");
    EXPECT_EQ(Saved("dl/a.bin"), a);
    EXPECT_EQ(Saved("dl/b.bin"), b);
    EXPECT_TRUE(Records().Texts(4).empty()) << Records().Last(4);
}

TEST_F(DownloadScripts, AFileDownloaderHandsItsBytesToTheScriptOnTheMainThread) {
    // Two pieces: the content is more than one PACKAGE_SIZE.
    const std::string big = Serve("big.bin", Pattern(1500000));
    // Passed as bytes with an explicit size, because the pattern contains zeros that would cut off
    // a C string. The script can then compare the whole content with ==.
    Env().SetGlobal("expected", luabind::Value::Bytes({reinterpret_cast<const uint8_t*>(big.data()), big.size()}));
    Run(R"(
        fd = Base.FileDownloader()
        fd:DownloadData(base .. "big.bin", "big.bin", function(parms)
            note("data", #parms[1], parms[1] == expected, parms[2]:match("[^/]+$"), on_main())
        end, 0, 0)
        copy = Base.FileDownloader()
        copy:DownloadFile(base .. "big.bin", "copy.bin", 0, 0)
    )");
    // Only the DownloadData call has a callback, so one note is all there is to wait for here.
    ASSERT_TRUE(FramesUntilNotes(1)) << Records().Last(0);
    EXPECT_EQ(Notes()[0], "data 1500000 true big.bin true");
    // The data callback runs before its downloader reports finish: wait for both downloaders.
    for (int i = 0; i < 5000 && !Env().DoString("return copy.finish and fd.finish", "test")[0].AsBool(); ++i) Frame();
    Run(R"( note("copy", copy.finish, tostring(copy.error), copy.process, fd.finish, tostring(fd.error)) )");
    EXPECT_EQ(Notes().back(), "copy true nil 1.0 true nil");
    EXPECT_EQ(Saved("copy.bin"), big);
    // DownloadData hands the content to its callback and leaves no file under the given name,
    // while DownloadFile wrote copy.bin.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(engine::Application::persistentDataPath()) / "big.bin"));
}

// `refused` expects an error whose text contains "outside" or "..". The search is plain, since a
// dot in a Lua pattern matches any character. The third case starts from a valid file and changes
// its savePath afterwards, so the setter has to check as well as the constructor.
TEST_F(DownloadScripts, SavePathsOutsideTheDataFolderAreRefused) {
    Run(R"(
        local function refused(f) local ok, err = pcall(f); note(ok, (tostring(err):find("outside", 1, true) or
                                                                      tostring(err):find("..", 1, true)) ~= nil) end
        refused(function() Base.DownloadFile(base .. "x", "", "/tmp/zorv-escape.bin", 1, 0) end)
        refused(function() Base.DownloadFile(base .. "x", "", "../escape.bin", 1, 0, false) end)
        local f = Base.DownloadFile(base .. "x", "", "ok/x.bin", 1, 0)
        refused(function() f.savePath = "/tmp/zorv-escape.bin" end)
        refused(function() Base.FileDownloader():DownloadFile(base .. "x", "/tmp/zorv-escape.bin", 0, 0) end)
        refused(function() Base.FileDownloader():DownloadData(base .. "x", "../x", function() end, 0, 0) end)
        note(f.savePath == engine.Application.persistentDataPath .. "/ok/x.bin")
    )");
    // No frame runs before this check: the refusals are raised by the calls themselves and not by
    // a later transfer.
    ASSERT_EQ(Notes().size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Notes()[i], "false true") << i;
    // The refused assignment left the earlier path in place, already resolved to a full path below
    // the data folder.
    EXPECT_EQ(Notes()[5], "true");
    EXPECT_FALSE(std::filesystem::exists("/tmp/zorv-escape.bin"));
}

TEST_F(DownloadScripts, OptionalRequestsOfTheHostApiAnswerTheirIds) {
    Run(R"(
        local H = Zorv.Lua.LuaCallHostFunctions
        H.LoadOptionalResource("Optional/Hat.txt", "NoSuchType", 1)
        H.LoadOptionalResource("Optional/Hat.txt", "TextAsset", 2)
        H.DownloadOptionalResource("UI/Missing.txt", 3)
        H.LoadOptionalResourceAsync("Optional/Hat.txt", "TextAsset", 4)
    )");
    // No key for these names: answered at once (the asynchronous one from its routine's start).
    ASSERT_EQ(Notes().size(), 4u);
    // The unknown type name and the known one get the same answer: the id that was passed in, with
    // nil for the resource.
    EXPECT_EQ(Notes()[0], "loaded 1 nil");
    EXPECT_EQ(Notes()[1], "loaded 2 nil");
    EXPECT_EQ(Notes()[2], "downloaded 3");
    EXPECT_EQ(Notes()[3], "loaded 4 nil");
    EXPECT_TRUE(Records().Has(0, "The source : UI/Missing.txt is not Optional resource!"));
}

}  // namespace
