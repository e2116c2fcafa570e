// Scripts reach the voice service through VoiceServiceManager.Instance: Init, a room with its
// handlers (the room-event handler gets one array {event, count, {users}}), the voice messages'
// callbacks, and paths kept inside the data folder.
#include <gtest/gtest.h>

#include "app/serve/VoiceServer.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/VoiceBindings.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/VoiceCodes.h"
#include "rooms/voice/VoiceServiceManager.h"
#include "support/WaitUntil.h"

namespace {

using luatest::Notes;

// The server, the scripts' KEY global and the bot's auth buffer all use this one key.
const std::string kKey = "0f1e2d3c4b5a6978";

class VoiceScripts : public luatest::LuaClient {
protected:
    // The server starts first because the clients need its port. The notes are cleared last, so
    // the tests can count theirs from index 0.
    void SetUp() override {
        LuaClient::SetUp();
        serve::VoiceServerOptions options;
        options.appId = 1400;
        options.key = kKey;
        options.messageFolder = (dir_ / "store").string();
        options.log = [](const std::string&) {};
        server = std::make_unique<serve::VoiceServer>(options);
        ASSERT_TRUE(server->Start());
        // This callback points the manager's client at the loopback server, with no sound output
        // and no recording source. It captures the fixture and reads the port only when it runs,
        // by which time Start has succeeded.
        VoiceServiceManager::Instance().SetPollHost({{}, [this](voice::VoiceContext& sdk) {
                                                         sdk.SetServer("127.0.0.1:" + std::to_string(server->port()));
                                                         sdk.SetSpeakerOutput(mixer::OutputType::NoSound);
                                                         sdk.SetRecordSource(mixer::RecordSource::None());
                                                     }});
        Zorv::Lua::InstallVoiceBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        Notes().clear();
    }
    // The server is a member and goes with the fixture, after TearDown, so the manager is released
    // while the server still exists.
    void TearDown() override {
        VoiceServiceManager::Instance().Release();
        LuaClient::TearDown();
    }
    static void Run(const std::string& script) { LuaManager::Instance().LuaEnv()->DoString(script, "test"); }
    // Callbacks reach the script while the client is polled, so the wait has to poll as well. The
    // number is the total of notes since SetUp, not how many more to wait for. A second client
    // passed as "other" is polled in the same loop.
    static bool PollUntil(size_t notes, voice::VoiceContext* other = nullptr) {
        return testsupport::WaitUntil([&] { return Notes().size() >= notes; }, [&] {
            VoiceServiceManager::Instance().sdk().Poll();
            if (other) other->Poll();
        });
    }

    std::unique_ptr<serve::VoiceServer> server;
};

// The enter handler calls EnableMic from inside the callback, and its result 0 becomes the last
// word of the "enter" note. GetAuthBuffer accepts nil for the room.
TEST_F(VoiceScripts, ARoomsHandlersAndEventsReachTheScript) {
    Run("KEY = '" + kKey + "'");
    Run(R"(
        local m = VoiceServiceManager.Instance
        note('init', m:Init('1400', KEY, 'alice'))
        note('buffer', #VoiceServiceManager.GetAuthBuffer('1400', 'alice', nil) > 32)
        m:JoinChatRoom(function(c) note('enter', c, m:EnableMic(false)) end,
                       function(c) note('exit', c) end,
                       function(c) note('disconnect', c) end,
                       function(p) note('event', #p, p[1], p[2], p[3][1]) end, 21, 0, false))");
    ASSERT_TRUE(PollUntil(3));
    EXPECT_EQ(Notes()[0], "init true");
    EXPECT_EQ(Notes()[1], "buffer true");
    EXPECT_EQ(Notes()[2], "enter 0 0");

    // The bot is a bare client beside the manager's own, so the script sees somebody else come in.
    // It names the room as the text "21" where the script passed the number 21, and both mean the
    // same room.
    voice::VoiceContext bot;
    bot.SetServer("127.0.0.1:" + std::to_string(server->port()));
    bot.SetSpeakerOutput(mixer::OutputType::NoSound);
    ASSERT_EQ(bot.Init("1400", "bot"), voice::kOk);
    ASSERT_EQ(bot.EnterRoom("21", voice::RoomQuality::Standard, voice::MakeAuthBuffer(1400, "21", "bot", kKey)),
              voice::kOk);
    ASSERT_TRUE(PollUntil(4, &bot));
    // The handler got one array of 3 items: event 1, a count of 1, and a table of users whose
    // first is the bot.
    EXPECT_EQ(Notes()[3], "event 3 1 1 bot");
    Run("VoiceServiceManager.Instance:QuitRoom()");
    ASSERT_TRUE(PollUntil(5));
    EXPECT_EQ(Notes()[4], "exit 0");
}

// Download is called first but noted last: its callback waits for a poll, while the other two
// notes are written as the script runs.
TEST_F(VoiceScripts, MessageCallbacksCarryCodesAndPathsStayInTheDataFolder) {
    Run("KEY = '" + kKey + "'");
    Run(R"(
        local m = VoiceServiceManager.Instance
        m:Init('1400', KEY, 'alice')
        m:Download(function(c, path, id) note('download', c, path:match('[^/]*$'), id) end,
                   '0123456789abcdef0123456789abcdef', 'Temp/x.silk')
        note('outside', (pcall(m.Upload, m, function() end, '/etc/passwd')))
        note('length', m:GetLength('nothing.silk'), m:GetMicLevel()))");
    ASSERT_TRUE(PollUntil(3));
    // The path lies outside the data folder, so Upload raises an error. The brackets around pcall
    // keep its first result and drop the message.
    EXPECT_EQ(Notes()[0], "outside false");
    // A file that does not exist has length 0 and raises no error.
    EXPECT_EQ(Notes()[1], "length 0 0");
    // The store holds no message with this id, so the callback gets the not-found code along with
    // the path and id it was asked for.
    EXPECT_EQ(Notes()[2], "download " + std::to_string(voice::kErrFileNotFound) +
                              " x.silk 0123456789abcdef0123456789abcdef");
}

}  // namespace
