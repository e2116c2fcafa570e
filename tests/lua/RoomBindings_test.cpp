// Scripts driving the sing room (and so the chat room and a member's player) through the binding
// against a room server socket the test drives: the handshake goes out, a relayed member's frames
// and voice key reach the script's player and room, the effects take their values, bad numbers
// are script errors, and the microphone-start callback comes a frame after talking starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/RoomBindings.h"
#include "lua/bindings/SoundBindings.h"
#include "rooms/chat/ChatRoomTestSupport.h"
#include "support/WaitUntil.h"

namespace {

// Fixture for the room bindings, with a server socket that answers only when the test tells it to.
// Rooms are made by the tests themselves, as they need different kinds and callbacks.
class RoomScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallRoomBindings();
        Zorv::Lua::InstallSoundBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    // Both the room and the player handle are dropped and collected before the environment ends,
    // so no script reference keeps a host object past it. A test that made no room passes through
    // the check on nil.
    void TearDown() override {
        Run("if room then room:Release() end room = nil player = nil collectgarbage()");
        roomtest::ResetMicrophone();
        LuaClient::TearDown();
    }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    static double Global(const char* name) { return Env().GetGlobal(name).AsNumber(); }
    // Updates the timer manager between tries; the handshake and the microphone callback are
    // awaited this way.
    static bool TimersUntil(const std::function<bool()>& done) {
        return done() || testsupport::WaitUntil(done, [] { Base::TimerManager::Instance().Update(); });
    }

    roomtest::ManualServer server_;
    roomtest::Transport transport_;
};

}  // namespace

TEST_F(RoomScripts, ASingRoomJoinsAndPlaysAMemberAndReadsItsKeys) {
    Run("room = SingRoom() room:Init('127.0.0.1', " + std::to_string(server_.Port()) +
        ", 42, nil) player = room:PlayerEnterRoom(7) player:Play()");
    std::optional<std::vector<uint8_t>> handshake;
    // The received datagram is stored inside the condition, so the one that ends the wait is kept
    // for the size check below.
    ASSERT_TRUE(TimersUntil([&] { return (handshake = server_.Receive(1)).has_value(); }));
    EXPECT_EQ(handshake->size(), 9u);

    // Three frames are fewer than the 40 the player waits for, so its Frequency can be read while
    // isPlaying stays false.
    for (const auto& frame : roomtest::SpeechFrames(3)) server_.Answer(roomtest::FrameDatagram(7, 0, frame));
    server_.Answer(roomtest::Datagram(3, roomtest::Ints({7, 88200, 22})));
    // The datagrams arrive in their own time, so the script asks again on each try until both the
    // rate and the key 22 sent for member 7 are there.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        Run("rate = player.Frequency key = room:GetPlayerVoiceKey(7, 2.5)");
        return Global("rate") == 44100 && Global("key") == 22;
    }));

    // Reverb is given once as nil and once as a parameter object, and both must be accepted. The
    // last three calls must fail: two get NaN, and 70000 is above 65535, the highest port number.
    Run(R"(
        room:SetMute(true) room:SetVolume(0.5) room:SetPitch(1.2) room:SetReverb(nil)
        room:SetReverb(Base.ReverbParams())
        delay = room.NetworkDelay
        playing = player.isPlaying and 1 or 0
        time = player.Time
        level = room:GetSelfVoiceVolume()
        notes = #room:GetSelfVoiceKey2()
        nanPause = pcall(function() room:PauseEnd(0 / 0) end) and 1 or 0
        nanVolume = pcall(function() room:SetVolume(0 / 0) end) and 1 or 0
        badPort = pcall(function() ChatRoom():Init('127.0.0.1', 70000, 1) end) and 1 or 0
    )");
    EXPECT_EQ(Global("delay"), 0);
    EXPECT_EQ(Global("playing"), 0);  // still waiting for 40 frames
    EXPECT_EQ(Global("time"), 0);
    EXPECT_EQ(Global("level"), 0);
    EXPECT_EQ(Global("notes"), 0);
    EXPECT_EQ(Global("nanPause"), 0);
    EXPECT_EQ(Global("nanVolume"), 0);
    EXPECT_EQ(Global("badPort"), 0);
}

TEST_F(RoomScripts, TheMicrophoneStartCallbackComesAFrameAfterTalkingStarts) {
    // 8000 samples at 8000 Hz make one second of silence; the microphone has to be set up before
    // StartTalk opens it.
    ASSERT_TRUE(roomtest::UseMicrophoneFile((dir_ / "mic.wav").string(), 8000, 1, std::vector<int16_t>(8000)));

    Run("started = 0 room = ChatRoom() room:Init('127.0.0.1', " + std::to_string(server_.Port()) +
        ", 42, function() started = started + 1 end) room:StartTalk()");
    // StartTalk has returned and the callback has not run, so it is never called from inside
    // StartTalk; the timer updates below deliver it.
    EXPECT_EQ(Global("started"), 0);
    ASSERT_TRUE(TimersUntil([] { return Global("started") == 1; }));
    Run("room:StopTalk()");
}
