// Scripts driving the relay sing room: a take talked through the microphone's file driver is
// judged and the score reaches the script's callback as a float, too little singing as the
// integer 0, the room is a ChatRoom, and numbers that are not numbers are script errors.
#include <gtest/gtest.h>

#include <string>

#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/RelaySingBindings.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "support/SungTake.h"
#include "support/WaitUntil.h"

namespace {

// Fixture with a live room in the script global "room". The server is a member, so it exists
// before SetUp asks for its port and outlives TearDown, which releases the room.
class RelaySingScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallRelaySingBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        Run("room = RelaySingRoom() room:Init('127.0.0.1', " + std::to_string(server_.Port()) + ", 42, nil)");
    }
    // The room is released and its last script reference collected while the script environment is
    // still up; the microphone is reset after that, when no room uses it.
    void TearDown() override {
        Run("if room then room:Release() end room = nil collectgarbage()");
        roomtest::ResetMicrophone();
        LuaClient::TearDown();
    }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    static double Global(const char* name) { return Env().GetGlobal(name).AsNumber(); }
    static std::string Text(const char* name) { return Env().GetGlobal(name).AsString(); }
    // Tests the condition before waiting, then updates the timer manager by hand between tries, as
    // no game loop runs here to do it.
    static bool TimersUntil(const std::function<bool()>& done) {
        return done() || testsupport::WaitUntil(done, [] { Base::TimerManager::Instance().Update(); });
    }

    roomtest::ManualServer server_;
    roomtest::Transport transport_;
};

// "done" is cleared first, so the chunk can be run again, and set last, so the score and its type
// are in place once it is true.
constexpr const char* kJudge = "done = false room:JudgeIsMatch(function(s) score = s kind = math.type(s) done = true end)";

TEST_F(RelaySingScripts, ScriptsGetTheScoreOrTheIntegerZero) {
    Run(kJudge);
    ASSERT_TRUE(TimersUntil([] { return Env().GetGlobal("done").AsBool(); }));
    // Lua counts 0 and 0.0 as equal, so the number alone could not tell the integer from a float;
    // math.type can.
    EXPECT_EQ(Text("kind"), "integer") << "nothing sung";
    EXPECT_EQ(Global("score"), 0);

    testsupport::TakeOptions o;
    o.rate = 16000;
    o.leadSeconds = o.tailSeconds = 0.1;
    // Three notes with start, end and level, the same values the script later passes to
    // AddSingNote, so the take matches what is asked for.
    const testsupport::Take take = testsupport::SingTake({{0, 1, 60}, {1, 2, 62}, {2, 3.6, 64}}, o);
    ASSERT_TRUE(roomtest::UseMicrophoneFile((dir_ / "take.wav").string(), take.rate, 1, take.samples));
    Run("room:StartTalk()");
    // Talking may stop only after the recorder has counted the whole take; stopping sooner would
    // cut off the end of the singing and lower the score.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Base::MicRecorder::Instance().samplesRecorded() >= take.samples.size(); }));
    Run(R"(
        room:StopTalk()
        room:AddSingNote(0, 1, 60, false) room:AddSingNote(1, 2, 62, false) room:AddSingNote(2, 3.6, 64, true)
        level = room:GetSelfVoiceVolume()
        delay = room.NetworkDelay
    )");
    EXPECT_GT(Global("level"), 0);
    EXPECT_EQ(Global("delay"), 0);
    Run(kJudge);
    ASSERT_TRUE(TimersUntil([] { return Env().GetGlobal("done").AsBool(); }));
    EXPECT_EQ(Text("kind"), "float");
    EXPECT_GE(Global("score"), 0.9);
}

TEST_F(RelaySingScripts, NotesThatAreNotNumbersAreScriptErrors) {
    // 0 / 0 is NaN and math.huge is infinity. The third call shows that the same function accepts
    // ordinary numbers, so the two failures come from the values. Each result is turned into 1 or
    // 0 to be read with Global.
    Run(R"(
        nanStart = pcall(function() room:AddSingNote(0 / 0, 1, 60, false) end) and 1 or 0
        hugeLevel = pcall(function() room:AddSingNote(0, 1, math.huge, true) end) and 1 or 0
        fine = pcall(function() room:AddSingNote(0, 1, 60, true) end) and 1 or 0
    )");
    EXPECT_EQ(Global("nanStart"), 0);
    EXPECT_EQ(Global("hugeLevel"), 0);
    EXPECT_EQ(Global("fine"), 1);
}

}  // namespace
