// The game's host object: script object calls and their frame order, the per-frame services,
// a released environment, the two dialogs, the build settings, waiting on engine operations, the
// restart through the scene "Launch", and the performance overlay.
#include <filesystem>
#include <map>
#include <cstdio>

#include "BootTestSupport.h"
#include "base/TimerManager.h"
#include "launch/GameClient.h"
#include "launch/GameClientLua.h"
#include "launch/GameStates.h"
#include "lua/ScriptObject.h"
#include "net/LuaPBChannel.h"
#include "net/Rc4.h"
#include "net/TCPClient.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/scene/Scene.h"
#include "platform/luabind/Environment.h"

namespace {

using boottest::BootTest;
namespace fs = std::filesystem;

// Runs a real GameClient on a scene object over a started Lua environment. SetUp brings up the
// resource manager, then the host API, then the main script, so that the API is there when the
// script runs. Create() has to come before ScriptFrames(), which goes through the client's
// instance. The client and its script object share one lifetime: destroying the scene object also
// ends the environment.
class HostObject : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        ASSERT_TRUE(Base::ResourceManager::Instance().Init());
        InstallGameClientApi();
        ASSERT_TRUE(LuaManager::Instance().Init(GameLaunch::kLuaMain));
    }
    void TearDown() override {
        // A test may already have destroyed the object or lost it with its scene, so this destroys
        // only what is still alive.
        if (object && !object->IsDestroyed()) engine::Object::DestroyImmediate(object);
        object.reset();
        // A static flag: if a test ended with its quit dialog open, ShowQuitGame would do nothing
        // in the next one.
        GameClient::isShowing = false;
        BootTest::TearDown();
    }
    // Adding the component is what sets the instance. The returned pointer does not own anything;
    // it is good only as long as `object` is alive.
    GameClient* Create() {
        object = engine::SceneObject::Create("GameClient");
        object->AddComponent<GameClient>();
        return GameClient::Instance();
    }
    // Reads the counter that the script object keeps itself, so it tells how often the script was
    // updated and not how many frames the engine ran.
    int64_t ScriptFrames() const { return GameClient::Instance()->Script().luaObj.Get("frames").AsInteger(); }

    std::shared_ptr<engine::SceneObject> object;
};

TEST_F(HostObject, ForwardsEngineEventsToTheScriptObjectUntilDestroyed) {
    GameClient* client = Create();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Script().luaObj);
    EXPECT_FALSE(client->Script().luaObj.Get("client").IsNil());  // "Init" got the host object
    EXPECT_EQ(Count("game object init"), 1);
    EXPECT_EQ(Count("game object awake"), 1);
    // Init and awake happen inside Create(), but start waits for the first frame. That frame also
    // updates, so three frames give one start and a count of 3.
    EXPECT_EQ(Count("game object start"), 0);
    Frames(3);
    EXPECT_EQ(Count("game object start"), 1);
    EXPECT_EQ(ScriptFrames(), 3);
    engine::FrameLoop::Instance().SetPaused(true);
    engine::FrameLoop::Instance().SetPaused(false);
    engine::FrameLoop::Instance().SetFocus(false);
    EXPECT_EQ(Count("pause true"), 1);
    EXPECT_EQ(Count("pause false"), 1);
    EXPECT_EQ(Count("focus false"), 1);
    // The frame loop outlives the test, so focus is given back.
    engine::FrameLoop::Instance().SetFocus(true);

    engine::Object::DestroyImmediate(object);
    // Still 3: the pause and focus events reached the script without counting as frames.
    EXPECT_EQ(Count("game object destroyed after 3 frames"), 1);
    EXPECT_EQ(GameClient::Instance(), nullptr);
    EXPECT_FALSE(LuaManager::Instance().IsLuaRunning());
}

TEST_F(HostObject, TimersThenTheCounterThenTheScriptEachFrame) {
    GameClient* client = Create();
    // Gets the start over with, so that the frame measured below holds nothing but a normal
    // update.
    Frame();  // Start
    const int64_t framesBefore = ScriptFrames();
    const int64_t counterBefore = Debugger::frameCount.load();
    // Stays at -1 if the timer never runs, which the comparisons below would then show.
    int64_t scriptFramesInTimer = -1;
    int64_t counterInTimer = -1;
    // With no delay the timer is due in the next frame and samples both counters from inside the
    // timer step. Had the counter or the script been updated first, it would see the earlier value
    // plus one.
    Base::TimerManager::Instance().AddDelayTimer(0.0f, [&] {
        scriptFramesInTimer = client->Script().luaObj.Get("frames").AsInteger();
        counterInTimer = Debugger::frameCount.load();
    });
    Frame();
    EXPECT_EQ(scriptFramesInTimer, framesBefore);
    EXPECT_EQ(counterInTimer, counterBefore);
    EXPECT_EQ(Debugger::frameCount.load(), counterBefore + 1);
    EXPECT_EQ(ScriptFrames(), framesBefore + 1);
    EXPECT_EQ(client->TcpClient()->Channel(), static_cast<Base::IPBChannel*>(client->PbChannel()));
}

TEST_F(HostObject, AfterTheEnvironmentIsReleasedNoScriptFunctionIsReached) {
    Create();
    Frames(2);
    const auto prints = boottest::Prints().size();
    // The environment goes away under a living host object. The updates, the pause events and the
    // destruction that follow must each notice this and leave the scripts alone.
    LuaManager::Instance().Release();
    Frames(2);
    engine::FrameLoop::Instance().SetPaused(true);
    engine::FrameLoop::Instance().SetPaused(false);
    engine::Object::DestroyImmediate(object);
    EXPECT_EQ(boottest::Prints().size(), prints + 1);  // only the scripts' own "EndGame"
    EXPECT_TRUE(Logged(launchtest::kError).empty());
    EXPECT_TRUE(Logged(launchtest::kException).empty());
}

TEST_F(HostObject, QuitDialogIsShownOnceUntilAnswered) {
    ChangeProfile([](natives::DeviceProfile& p) { p.dialog = natives::DialogAnswer::Cancel; });
    // Request numbers run on through the whole process, so the test compares differences: each
    // dialog shown adds one, and a second call while the first dialog is open adds none.
    const int requests = NativeFunctions::lastRequestId();
    GameClient::ShowQuitGame();
    GameClient::ShowQuitGame();
    EXPECT_EQ(NativeFunctions::lastRequestId() - requests, 1);
    EXPECT_TRUE(GameClient::isShowing);
    Frames(2);
    EXPECT_FALSE(GameClient::isShowing);
    EXPECT_FALSE(engine::FrameLoop::IsQuitRequested());

    ChangeProfile([](natives::DeviceProfile& p) { p.dialog = natives::DialogAnswer::Ok; });
    GameClient::ShowQuitGame();
    Frames(2);
    EXPECT_EQ(NativeFunctions::lastRequestId() - requests, 2);
    EXPECT_TRUE(engine::FrameLoop::IsQuitRequested());
}

TEST_F(HostObject, RepairDialogChangesNothingWhenCancelledAndRepairsOnOk) {
    const fs::path serverFiles = temp / "serverfiles";
    // Cancel has to come first: OK leaves a quit request behind, and the check for no request
    // would fail after it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "cancel");
        fs::create_directories(serverFiles / "a");
        testsupport::WriteFile(serverFiles / "a" / "b.ab", "x");
        Store().SetInt(GameLaunch::kRestartTimes, 2);
        Store().SetInt(GameLaunch::kFixGameClient, 0);
        ChangeProfile([ok](natives::DeviceProfile& p) {
            p.dialog = ok ? natives::DialogAnswer::Ok : natives::DialogAnswer::Cancel;
        });
        GameClient::ShowFixClient();
        Frames(2);
        EXPECT_EQ(fs::exists(serverFiles), !ok);
        EXPECT_EQ(Store().GetInt(GameLaunch::kRestartTimes), ok ? 0 : 2);
        EXPECT_EQ(Store().GetInt(GameLaunch::kFixGameClient), ok ? 1 : 0);
        EXPECT_EQ(engine::FrameLoop::IsQuitRequested(), ok);
    }
}

TEST_F(HostObject, BuildSettingsComeFromThePackage) {
    const ClientBuildSettings& settings = GameClient::BuildSettings();
    EXPECT_FALSE(settings.MiniBuild);
    EXPECT_TRUE(settings.SelectIp);
    EXPECT_FALSE(settings.Debug);
    EXPECT_EQ(settings.UploadLogUrl, "http://127.0.0.1:8410/upload");
    EXPECT_EQ(settings.DownloadName, "zorv_demo");
}

// RC4 combines the data with a key stream by XOR, so the same call enciphers plain text and
// deciphers it again. It works in place on the copy.
std::vector<uint8_t> Enciphered(std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Rc4::ApplyDefaultKey(bytes.data(), bytes.size());
    return bytes;
}

TEST(ClientBuildSettingsFile, ParsesTheRecordAndRefusesBadFiles) {
    std::string error;
    auto partial = ClientBuildSettings::Parse(Enciphered(R"({"Debug":true,"UploadLogUrl":"u"})"), &error);
    ASSERT_TRUE(partial) << error;
    EXPECT_TRUE(partial->Debug);
    EXPECT_EQ(partial->UploadLogUrl, "u");
    // A field that the file does not give keeps its default, here the empty text.
    EXPECT_EQ(partial->DownloadName, "");

    struct Bad {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const std::string plain = R"({"Debug":true})";
    // The first record is valid JSON left in plain text, so deciphering it yields bytes that are
    // not ASCII. The others decipher well and fail later: an array, a record cut short, a field of
    // the wrong type and an empty file.
    for (const Bad& bad : {Bad{std::vector<uint8_t>(plain.begin(), plain.end()), "not ASCII"},
                           Bad{Enciphered("[1,2]"), "not a JSON object"}, Bad{Enciphered("{\"Debug\":"), "not a JSON"},
                           Bad{Enciphered(R"({"Debug":"yes"})"), "\"Debug\" has the wrong type"}, Bad{{}, "not a JSON"}}) {
        // Cleared so that the reason of the case before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(ClientBuildSettings::Parse(bad.bytes, &error));
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    }
}

// Makes one step in each of two frames and ends in the second. The coroutine keeps a reference to
// `steps`, so the variable must outlive it.
engine::Routine TwoFrames(int& steps) {
    co_await engine::NextFrame{};
    ++steps;
    co_await engine::NextFrame{};
    ++steps;
}

TEST_F(HostObject, YieldAndCallbackWaitsForWhatItIsGiven) {
    GameClient* client = Create();
    int steps = 0;
    int calledAt = -1;
    int frame = 0;
    // Starts a wait and returns the number of the frame in which its callback ran. The limit of 20
    // frames ends the loop if the callback never comes, and the result is then -1.
    auto run = [&](GameClient::YieldTarget target, double secondsPerFrame) {
        calledAt = -1;
        frame = 0;
        client->YieldAndCallback(std::move(target), [&] { calledAt = frame; });
        while (calledAt < 0 && frame < 20) {
            ++frame;
            engine::FrameLoop::Instance().RunFrame(secondsPerFrame);
        }
        return calledAt;
    };
    EXPECT_EQ(run(std::monostate{}, 0), 1);
    // Not before a second of game time; the engine may resume it on the frame after.
    const int afterSeconds = run(engine::WaitForSeconds{1.0}, 0.25);
    // Four frames of 0.25 seconds make up the one second.
    EXPECT_GE(afterSeconds, 4);
    EXPECT_LE(afterSeconds, 5);
    // The callback runs in the same frame in which the routine ends, not one later.
    EXPECT_EQ(run(TwoFrames(steps), 0), 2);
    EXPECT_EQ(steps, 2);

    auto operation = std::make_shared<engine::AsyncOperation>();
    calledAt = -1;
    client->YieldAndCallback(operation, [&] { calledAt = 0; });
    Frames(3);
    // An engine operation has no time limit: the wait lasts until Complete() is called.
    EXPECT_EQ(calledAt, -1);
    operation->Complete();
    Frame();
    EXPECT_EQ(calledAt, 0);
}

// From scripts, through the host API and the host object alike: nil, seconds, a routine started
// before, an engine operation; and a script error when there is no host object to wait on.
TEST_F(HostObject, ScriptsWaitForWhatTheyGive) {
    GameClient* client = Create();
    ASSERT_NE(client, nullptr);
    auto operation = std::make_shared<engine::AsyncOperation>();
    luabind::Environment& env = *LuaManager::Instance().LuaEnv();
    env.SetGlobal("operation", luabind::Value::Object(operation));
    boottest::Prints().clear();
    env.DoString(R"(
        local H = Zorv.Lua.LuaCallHostFunctions
        H.YieldAndCallback(nil, function() print("waited: a frame") end)
        H.YieldAndCallback(0.5, function() print("waited: seconds") end)
        H.YieldAndCallback(operation, function() print("waited: operation") end)
        local first = GameClient.Instance:YieldAndCallback(0.2, function() print("waited: first") end)
        H.YieldAndCallback(first, function() print("waited: the first routine") end)
    )",
                 "test");
    // Printed lines stay in the list and are met again after each later frame. emplace ignores a
    // key that is already there, so the map keeps the first frame. A callback that never ran reads
    // as 0 and fails its lower bound.
    std::map<std::string, int> at;  // the frame each callback ran in
    for (int frame = 1; frame <= 10; ++frame) {
        // Completed before frame 3 runs, so the wait is over in that same frame.
        if (frame == 3) operation->Complete();
        engine::FrameLoop::Instance().RunFrame(0.1);
        for (const std::string& line : boottest::Prints()) at.emplace(line, frame);
    }
    EXPECT_EQ(at["waited: a frame"], 1);
    // At 0.1 seconds a frame, 0.2 seconds are due in frame 2 and 0.5 seconds in frame 5; one frame
    // more is allowed.
    EXPECT_GE(at["waited: first"], 2);
    EXPECT_LE(at["waited: first"], 3);
    EXPECT_GE(at["waited: the first routine"], at["waited: first"]);
    EXPECT_LE(at["waited: the first routine"], at["waited: first"] + 1);
    EXPECT_EQ(at["waited: operation"], 3);
    EXPECT_GE(at["waited: seconds"], 5);
    EXPECT_LE(at["waited: seconds"], 6);

    // A wait that would never end is refused; so is waiting without a host object.
    const auto refused = [](const char* call) {
        // pcall turns the script error into two results, false and the message. The environment is
        // looked up on each call, because it is replaced between the two uses below.
        const auto r = LuaManager::Instance().LuaEnv()->DoString(
            std::string("return pcall(Zorv.Lua.LuaCallHostFunctions.YieldAndCallback, ") + call + ", function() end)",
            "test");
        return r.size() == 2 && !r[0].AsBool() ? r[1].AsString() : std::string("<no error>");
    };
    // In Lua 0/0 is not a number, and no elapsed time would ever reach it.
    EXPECT_NE(refused("0/0").find("seconds must be a finite number"), std::string::npos) << refused("0/0");
    engine::Object::DestroyImmediate(object);
    // Destroying the host object ended the environment, so a new one is started to call the API
    // with no host object present.
    ASSERT_TRUE(LuaManager::Instance().Init(GameLaunch::kLuaMain));
    EXPECT_NE(refused("1").find("there is no host object"), std::string::npos) << refused("1");
}

TEST_F(HostObject, RestartReloadsLaunchWhichBootsTheScriptsAgain) {
    GameClient* client = Create();
    Frames(2);
    client->RestartGame();
    EXPECT_NE(client->TcpClient()->GetState(), Base::TCPClient::State::OK);
    Frames(5);
    EXPECT_EQ(GameClient::Instance(), nullptr);  // gone with its scene
    EXPECT_EQ(Count("game object destroyed"), 1);
    // The reloaded scene brings a new object, so the fixture's handle is looked up afresh.
    launch = engine::SceneObject::Find("Launch");
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->GetComponent<GameLaunch>());
    EXPECT_EQ(ScriptStarts(), 1);
    EXPECT_TRUE(LuaManager::Instance().IsLuaRunning());
    // The object went with its scene; dropping the handle leaves TearDown nothing to destroy.
    object.reset();
}

TEST(PerformanceOverlay, ShowsFramesPerSecondAndMemoryOncePerInterval) {
    auto overlay = engine::SceneObject::Create("GameState");
    auto states = overlay->AddComponent<GameStates>();
    // The interval is one second. After 0.5 + 0.25 nothing is shown yet; the third tick completes
    // the second, and three ticks in one second give 3.00.
    states->Tick(0.5f);
    states->Tick(0.25f);
    EXPECT_EQ(states->shownText(), "");
    states->Tick(0.25f);
    EXPECT_EQ(states->fpsText(), "3.00FPS");
    double used = -1;
    int total = -1;
    char unit = 0;
    // All three conversions have to succeed, so this checks the layout of the text as well as its
    // numbers.
    EXPECT_EQ(std::sscanf(states->memoryText().c_str(), "Memory:%lfM/%d%c", &used, &total, &unit), 3)
        << states->memoryText();
    EXPECT_EQ(unit, 'M');
    EXPECT_GE(used, 0);
    // From the point it is three characters to the "M" if two digits lie between them, as in
    // "1.25M/".
    EXPECT_EQ(states->memoryText().find('.') + 3, states->memoryText().find("M/"));  // two decimals
    EXPECT_EQ(states->shownText(), states->fpsText() + "\n" + states->memoryText());
    // The next interval starts afresh.
    for (int i = 0; i < 10; ++i) states->Tick(0.1f);
    // Ten ticks of 0.1 seconds. Had the three earlier ticks been carried over, the figure would be
    // higher.
    EXPECT_EQ(states->fpsText(), "10.00FPS");
    engine::Object::DestroyImmediate(overlay);
}

}  // namespace
