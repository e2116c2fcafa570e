// The scripts' front for the voice service, against the development voice server on loopback:
// Init's two forms and its failure, the room handlers' rules, and the voice-message operations
// with their preconditions, callbacks and file numbering.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/serve/VoiceServer.h"
#include "app/serve/voice/MessageFixture.h"
#include "platform/engine/core/Application.h"
#include "platform/mixer/WavFile.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/MessageControl.h"
#include "platform/voice/VoiceCodes.h"
#include "platform/voice/Wire.h"
#include "rooms/voice/VoiceServiceManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

// The same number goes to the server as an integer in StartServer. The two must agree, as must the
// key, or the server refuses the requests.
const std::string kAppId = "1400";
const std::string kKey = "0f1e2d3c4b5a6978";
const std::string kClip = std::string(ZORV_DEMO_VOICE_DIR) + "/hello.wav";

// The arguments of one finished operation. What a and b hold depends on the operation: recording
// gives the path and an empty string, upload the path and the file ID, download the saved path and
// the file ID, conversion the file ID and the text.
struct Call {
    int code;
    std::string a, b;
};

class VoiceServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::SetPersistentDataPath(dir.str());
        // The server has to run before the hooks below are used, because the second one reads its
        // port.
        StartServer(serve::voice::kDefaultMessageLimit);
        // The first hook stands in for creating the poll component and only counts the requests.
        // The second prepares the SDK: it points it at the local server, silences the speaker and
        // makes the clip the microphone.
        manager().SetPollHost({[this] { ++pollComponents; },
                               [this](voice::VoiceContext& sdk) {
                                   // The port is read when the hook runs, not when it is set, so a
                                   // server started later in a test is found after another Init.
                                   sdk.SetServer("127.0.0.1:" + std::to_string(server->port()));
                                   sdk.SetSpeakerOutput(mixer::OutputType::NoSound);
                                   mixer::RecordSource mic;
                                   mixer::RecordSource::FromFile(kClip, 0, mixer::RecordFileEnd::Silence, mic);
                                   sdk.SetRecordSource(mic);
                               }});
    }
    void TearDown() override {
        // The manager is one instance for all tests. A room still open is left first, and polled
        // until the SDK has really left it, so that neither the room nor its handlers reach the
        // next test.
        if (manager().sdk().inRoom()) {
            manager().QuitRoom();
            PollUntil([&] { return !manager().sdk().inRoom(); });
        }
        manager().Release();
    }

    // Tests may call this again to replace a stopped server with one that has another size limit.
    // Each server uses the same message folder but may get another port, so the manager needs a
    // new Init afterwards.
    void StartServer(size_t limit) {
        serve::VoiceServerOptions options;
        options.appId = 1400;
        options.key = kKey;
        options.messageFolder = dir.str() + "/store";
        options.maxMessageBytes = limit;
        options.log = [](const std::string&) {};
        server = std::make_unique<serve::VoiceServer>(options);
        ASSERT_TRUE(server->Start());
    }

    static VoiceServiceManager& manager() { return VoiceServiceManager::Instance(); }

    // The manager's SDK and any others are polled, as the poll component does every frame.
    bool PollUntil(const std::function<bool()>& done, voice::VoiceContext* other = nullptr) {
        // The SDK's results arrive during Poll, on the calling thread, so a wait without polling
        // would never see them. A second context, such as the bot's, needs its own Poll to make
        // progress.
        return testsupport::WaitUntil(done, [&] {
            manager().sdk().Poll();
            if (other) other->Poll();
        });
    }

    VoiceServiceManager::VoiceCallback Into(std::vector<Call>& calls) {
        // The vector is held by reference and must outlive every callback that is still due. Each
        // call is appended, so its size shows whether a handler ran once, twice or not at all.
        return [&calls](int code, const std::string& a, const std::string& b) { calls.push_back({code, a, b}); };
    }

    // A recorded message file made from the clip straight through the writer (not in real time).
    std::string ClipMessage(const std::string& name) {
        const std::string path = dir.str() + "/" + name;
        testsupport::WriteFile(path, voicetest::MessageBytesOf(kClip));
        return path;
    }

    // Declared before the server and so destroyed after it, because the server's message store
    // lies inside this folder.
    testsupport::TempDir dir;
    std::unique_ptr<serve::VoiceServer> server;
    int pollComponents = 0;
};

TEST_F(VoiceServiceManagerTest, InitFailsWithTheSdksCodeAndLeavesNothingBehind) {
    testsupport::LogCapture log;
    // The app ID must be a number, so this Init fails at the first SDK step. It returns false,
    // logs the SDK's code and requests no poll component.
    EXPECT_FALSE(manager().Init("not-a-number", kKey, "alice"));
    EXPECT_EQ(log.Texts(testsupport::LogCapture::kError, "SetAppInfo Failed "),
              std::vector<std::string>{"VoiceServiceManager: SetAppInfo Failed " +
                                       std::to_string(voice::kErrInvalidArgument)});
    EXPECT_EQ(pollComponents, 0);
    // Nothing is subscribed: a room cannot even be asked for, and the refusal reaches the handler.
    std::optional<int> entered;
    manager().JoinChatRoom([&](int c) { entered = c; }, nullptr, nullptr, nullptr, 5, 0, false);
    // There is no Poll between the join and this check: the refusal is delivered inside
    // JoinChatRoom itself.
    EXPECT_EQ(entered, voice::kErrNotInitialised);

    // The earlier failure does not block a later Init on the same manager, and only this
    // successful one requests a poll component.
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    EXPECT_EQ(pollComponents, 1);
    EXPECT_EQ(manager().sdk().appVersion(), "Zorvik2.0-Test");
    EXPECT_EQ(manager().sdk().messages().maxMessageLength(), 60000);
    EXPECT_EQ(manager().userId(), "alice");
    // The one-argument form keeps the app ID and key it has.
    ASSERT_TRUE(manager().Init("alice2"));
    EXPECT_EQ(manager().appId(), kAppId);
}

TEST_F(VoiceServiceManagerTest, RoomHandlersFollowTheRoomAndAreForgottenWhenItEnds) {
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    // If this second Init subscribed again, one entry would reach the handler twice and the check
    // for a single 0 below would fail.
    ASSERT_TRUE(manager().Init("alice"));  // a second Init does not double the handlers' calls
    std::vector<int> enters, exits, disconnects;
    std::vector<VoiceServiceManager::RoomEventParams> events;
    manager().JoinChatRoom([&](int c) { enters.push_back(c); }, [&](int c) { exits.push_back(c); },
                           [&](int c) { disconnects.push_back(c); },
                           [&](const VoiceServiceManager::RoomEventParams& p) { events.push_back(p); }, 12, 1, true);
    ASSERT_TRUE(PollUntil([&] { return !enters.empty(); }));
    EXPECT_EQ(enters, std::vector<int>{0});
    EXPECT_EQ(manager().roomId(), 12);

    // A bot enters the same room: the room-event handler gets [entered, 1, {"bot"}].
    voice::VoiceContext bot;
    bot.SetServer("127.0.0.1:" + std::to_string(server->port()));
    bot.SetSpeakerOutput(mixer::OutputType::NoSound);
    ASSERT_EQ(bot.Init(kAppId, "bot"), voice::kOk);
    // The bot goes past the manager, so it has to build its own auth buffer. The app ID, room,
    // user and key in it must match what it enters with and what the server holds.
    ASSERT_EQ(bot.EnterRoom("12", voice::RoomQuality::Standard, voice::MakeAuthBuffer(1400, "12", "bot", kKey)),
              voice::kOk);
    // Both contexts are polled: the bot's, so that it can enter, and the manager's, so that it can
    // report the event.
    ASSERT_TRUE(PollUntil([&] { return !events.empty(); }, &bot));
    EXPECT_EQ(events[0].eventId, voice::wire::kEndpointsEntered);
    EXPECT_EQ(events[0].count, 1);
    EXPECT_EQ(events[0].users, std::vector<std::string>{"bot"});

    manager().QuitRoom();
    ASSERT_TRUE(PollUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(enters.size(), 1u);
    // Leaving drops the handlers for entering, leaving and disconnecting, but the room-event
    // handler stays until another join replaces it.
    EXPECT_FALSE(manager().hasRoomHandlers());
    EXPECT_TRUE(manager().hasRoomEventHandler());

    // In again, then the server goes away: the disconnect handler hears it once, then it is gone.
    manager().JoinChatRoom([&](int c) { enters.push_back(c); }, [&](int c) { exits.push_back(c); },
                           [&](int c) { disconnects.push_back(c); }, nullptr, 12, 0, false);
    // The vector still holds the first entry, so the second one makes two.
    ASSERT_TRUE(PollUntil([&] { return enters.size() == 2; }));
    server->Stop();
    // Stopping the server ends the room from outside. The manager reports this through the
    // disconnect handler, not the exit handler, so the exit count below stays at 1.
    ASSERT_TRUE(PollUntil([&] { return !disconnects.empty(); }, &bot));
    EXPECT_EQ(disconnects, std::vector<int>{voice::kErrDisconnected});
    EXPECT_FALSE(manager().hasRoomHandlers());
    // This join passed nullptr for events, which replaced the handler kept from the first join.
    EXPECT_FALSE(manager().hasRoomEventHandler());  // the last join gave none
    EXPECT_EQ(exits.size(), 1u);
}

// A refusal is reported through the enter handler with a non-zero code, not through the exit or
// disconnect handlers, so a caller has to check the code before treating the room as entered.
TEST_F(VoiceServiceManagerTest, RefusedRoomsReachTheEnterHandlerWithTheirCodes) {
    struct Case {
        const char* what;
        std::string key;
        int32_t room;
        int code;
    } cases[] = {
        {"a wrong key", "ffffffffffffffff", 7, voice::kErrAuthBadKey},
        {"a room that is not a number", kKey, -7, voice::kErrInvalidRoom},
    };
    for (const auto& c : cases) {
        // Every row runs Init again with its own key, so the wrong key of the first row does not
        // carry over to the second.
        ASSERT_TRUE(manager().Init(kAppId, c.key, "alice")) << c.what;
        std::vector<int> enters;
        manager().JoinChatRoom([&](int code) { enters.push_back(code); }, nullptr, nullptr, nullptr, c.room, 0, false);
        ASSERT_TRUE(PollUntil([&] { return !enters.empty(); })) << c.what;
        EXPECT_EQ(enters, std::vector<int>{c.code}) << c.what;
        EXPECT_FALSE(manager().sdk().inRoom()) << c.what;
    }
}

TEST_F(VoiceServiceManagerTest, RecordingIsOneAtATimeAndFilesAreNumbered) {
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    std::vector<Call> first, second, third;
    testsupport::LogCapture log;
    manager().StartRecord(Into(first));
    EXPECT_TRUE(manager().isRecording());
    // A start during a recording is dropped without an error or a callback, so a caller has to
    // check isRecording to learn that it was ignored.
    manager().StartRecord(Into(second));  // ignored: its handler is never called
    manager().StopRecord();
    // StopRecord only asks for the end. The file path comes with a later Poll, and the check below
    // makes sure that it comes once.
    ASSERT_TRUE(PollUntil([&] { return !first.empty(); }));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].code, 0);
    EXPECT_EQ(first[0].b, "");
    EXPECT_TRUE(std::filesystem::exists(first[0].a));
    EXPECT_FALSE(manager().isRecording());
    // The recording is already over, so there is nothing to cancel: no callback, and no cancel
    // line in the log counts below.
    manager().CancelRecord();  // after StopRecord: nothing
    // StartRecord was called twice but logged one start, so the ignored call left no trace here
    // either.
    EXPECT_EQ(log.Count("开始录制"), 1u);
    EXPECT_EQ(log.Count("结束录制"), 1u);
    EXPECT_EQ(log.Count("取消录制"), 0u);

    // A cancelled recording calls nobody and does not take the next one's completion.
    manager().StartRecord(Into(second));
    manager().CancelRecord();
    EXPECT_EQ(log.Count("取消录制"), 1u);
    // Unlike a stop, a cancel takes effect at once, so the next recording can start without a Poll
    // in between.
    EXPECT_FALSE(manager().isRecording());
    manager().StartRecord(Into(third));
    manager().StopRecord();
    ASSERT_TRUE(PollUntil([&] { return !third.empty(); }));
    // This vector was given to both the ignored start and the cancelled one, and neither may have
    // called it.
    EXPECT_TRUE(second.empty());
    // Numbered one after another in the data folder's Temp, the cancelled one counted too.
    const auto number = [](const std::string& path) { return std::stoi(std::filesystem::path(path).stem().string()); };
    EXPECT_EQ(std::filesystem::path(first[0].a).parent_path(), std::filesystem::path(dir.str()) / "Temp");
    EXPECT_EQ(std::filesystem::path(first[0].a).extension(), ".silk");
    // If the first file is n, the cancelled recording took n + 1 and this one n + 2. The ignored
    // start took no number, or the difference would be 3.
    EXPECT_EQ(number(third[0].a), number(first[0].a) + 2);
}

TEST_F(VoiceServiceManagerTest, MessagesGoUpAndComeBackAndTurnIntoText) {
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    const std::string message = ClipMessage("clip.silk");
    mixer::WavData clip;
    ASSERT_EQ(mixer::ReadWav(kClip, clip), mixer::Result::Ok);
    // The samples of all channels are counted together, so dividing by the channels gives the
    // length of one. For example, 48,000 samples in 2 channels at 24,000 Hz are 1,000 ms.
    const double clipMs = 1000.0 * clip.samples.size() / clip.channels / clip.frequency;
    EXPECT_NEAR(manager().GetLength(message), clipMs, 30);

    std::vector<Call> up;
    manager().Upload(Into(up), message);
    ASSERT_TRUE(PollUntil([&] { return !up.empty(); }));
    ASSERT_EQ(up[0].code, 0);
    EXPECT_EQ(up[0].a, message);
    // The server hands out this ID on upload, and both the download and the conversion below
    // depend on it.
    const std::string fileId = up[0].b;
    EXPECT_TRUE(serve::voice::VoiceMessageStore::IsFileId(fileId)) << fileId;

    std::vector<Call> down, text;
    const std::string saved = dir.str() + "/back.silk";
    manager().Download(Into(down), fileId, saved);
    manager().ConvertText(Into(text), fileId);
    // Both requests are under way together and may finish in either order, so the wait needs both
    // results.
    ASSERT_TRUE(PollUntil([&] { return !down.empty() && !text.empty(); }));
    EXPECT_EQ(down[0].code, 0);
    EXPECT_EQ(down[0].a, saved);
    EXPECT_EQ(down[0].b, fileId);
    // The message must come back byte for byte, so neither the server nor the download may
    // re-encode it.
    EXPECT_EQ(testsupport::ReadFile(saved), testsupport::ReadFile(message));
    ASSERT_EQ(text[0].code, 0);
    EXPECT_EQ(text[0].a, fileId);
    EXPECT_NE(text[0].b.find("call me back"), std::string::npos) << text[0].b;

    // Empty arguments: no request and no callback.
    manager().Upload(Into(up), "");
    manager().Download(Into(down), "", saved);
    manager().Download(Into(down), fileId, "");
    manager().ConvertText(Into(text), "");
    manager().Play(Into(text), "");
    // These polls give a stray callback the chance to arrive, since a check right after the calls
    // could miss one that is delivered later.
    for (int i = 0; i < 20; ++i) manager().sdk().Poll();
    // One call each from the upload, the download and the conversion above. An empty argument that
    // did answer would raise the sum.
    EXPECT_EQ(up.size() + down.size() + text.size(), 3u);
}

TEST_F(VoiceServiceManagerTest, MessageFaultsArriveAsCallbackCodes) {
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    const std::string message = ClipMessage("clip.silk");
    std::vector<Call> missing, missingText, noFile, notMessage;
    const std::string saved = dir.str() + "/never.silk";
    // This ID has a valid form but names no stored message, so the answer is "not found", and the
    // target file must not be created.
    manager().Download(Into(missing), "0123456789abcdef0123456789abcdef", saved);
    // This text does not have the form of a file ID, so it is refused as an invalid argument and
    // not looked up as a missing message.
    manager().ConvertText(Into(missingText), "../../etc/passwd");
    manager().Upload(Into(noFile), dir.str() + "/absent.silk");
    const std::string wav = dir.str() + "/plain.wav";
    std::filesystem::copy_file(kClip, wav);
    // The file exists but is no voice message, which gives a different code from the absent file
    // above.
    manager().Upload(Into(notMessage), wav);
    ASSERT_TRUE(PollUntil([&] {
        return !missing.empty() && !missingText.empty() && !noFile.empty() && !notMessage.empty();
    }));
    EXPECT_EQ(missing[0].code, voice::kErrFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_EQ(missingText[0].code, voice::kErrInvalidArgument);
    EXPECT_EQ(noFile[0].code, voice::kErrFileNotFound);
    EXPECT_EQ(notMessage[0].code, voice::kErrInvalidArgument);

    // A server whose limit is below the message's size refuses it.
    server->Stop();
    StartServer(1000);
    // The new server may listen on another port, so Init has to run again before the upload. The
    // app ID and key are kept.
    manager().Init("alice");
    std::vector<Call> tooLarge;
    manager().Upload(Into(tooLarge), message);
    ASSERT_TRUE(PollUntil([&] { return !tooLarge.empty(); }));
    EXPECT_EQ(tooLarge[0].code, voice::kErrFileTooLarge);

    // A wrong key refuses every message request; a server that is down cannot be reached.
    manager().Init(kAppId, "ffffffffffffffff", "alice");
    std::vector<Call> forged, down;
    manager().Upload(Into(forged), message);
    ASSERT_TRUE(PollUntil([&] { return !forged.empty(); }));
    // The server still has the limit of 1000 that refused this same message, yet the code now
    // names the key: a wrong key is reported ahead of the size.
    EXPECT_EQ(forged[0].code, voice::kErrAuthBadKey);
    server->Stop();
    manager().Upload(Into(down), message);
    ASSERT_TRUE(PollUntil([&] { return !down.empty(); }));
    // The key is still the wrong one, but with no server to check it the upload fails as a network
    // error.
    EXPECT_EQ(down[0].code, voice::kErrNetwork);
}

TEST_F(VoiceServiceManagerTest, PlayWhilePlayingStopsInsteadOfStartingTheNewFile) {
    ASSERT_TRUE(manager().Init(kAppId, kKey, "alice"));
    const std::string message = ClipMessage("clip.silk");
    std::vector<Call> first, second;
    manager().Play(Into(first), message);
    EXPECT_TRUE(manager().isPlaying());
    // While a message plays, Play acts as a stop. The new file is not queued, and its handler is
    // never called, so a caller who wants it has to call Play again.
    manager().Play(Into(second), ClipMessage("other.silk"));
    ASSERT_TRUE(PollUntil([&] { return !first.empty(); }));
    // Being stopped early counts as a normal end: the first handler gets code 0 and its own path.
    EXPECT_EQ(first[0].code, 0);
    EXPECT_EQ(first[0].a, message);
    EXPECT_FALSE(manager().isPlaying());
    EXPECT_TRUE(second.empty());
    // The SDK is asked as well, since the manager's flag alone could be cleared while the sound
    // went on.
    EXPECT_FALSE(manager().sdk().messages().isPlaying());
    // A file that is not a message is refused at once.
    std::vector<Call> bad;
    const std::string wav = dir.str() + "/plain.wav";
    std::filesystem::copy_file(kClip, wav);
    manager().Play(Into(bad), wav);
    // No Poll has run since the call, so the refusal came from inside Play. Handlers must be ready
    // to run before Play returns.
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].code, 0);
    EXPECT_FALSE(manager().isPlaying());
}

}  // namespace
