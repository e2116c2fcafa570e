// Scripts driving the microphone recorder, the song scanner, the song records and the effect
// player through the binding: recorded pieces reach the script on the main thread in order and
// stop with the recording, scan folders outside the data and external-storage folders are
// refused, and the song lists are filled by assignment.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/AndroidAudioCenter.h"
#include "audio/MicRecorder.h"
#include "base/TimerManager.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/MicrophoneBindings.h"
#include "platform/mixer/RecordSource.h"
#include "platform/mixer/WavFile.h"
#include "resources/GoogleObbPath.h"
#include "support/WaitUntil.h"

namespace {

using luatest::Notes;
using luatest::Records;

// Drives the recorder, song scanner, song records and effect player from scripts, with a generated
// wave file in place of a real microphone. Permission requests are collected instead of answered,
// so a test chooses when recording may begin. Recorded pieces then reach the script through timer
// updates, which the test has to pump itself. The recorder is shared by the process, so recording
// is stopped both before and after each test.
class MicrophoneScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallMicrophoneBindings();
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        // A recording still running from elsewhere would mix its pieces with this test's.
        Mic().StopRecord();
        Mic().OnApplicationPause(true);
        Mic().SetPermissionRequest([this](std::function<void(bool)> answer) { answers_.push_back(std::move(answer)); });
        // Frame i of the microphone holds i: the bytes a script gets can be checked exactly.
        std::vector<int16_t> ramp(8000);
        // The largest value is 7999, which fits in 16 bits. At 8000 frames a second in mono the
        // ramp lasts one second, after which the source gives silence.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i);
        const std::string wav = (dir_ / "mic.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav, 8000, 1, ramp));
        mixer::RecordSource source;
        ASSERT_EQ(mixer::RecordSource::FromFile(wav, 0, mixer::RecordFileEnd::Silence, source), mixer::Result::Ok);
        Mic().SetRecordSource(source);
    }
    void TearDown() override {
        // Done while the environment still exists, because the recorder may hold callbacks into
        // it. The permission hook captures this fixture and must not outlive it.
        Mic().StopRecord();
        Mic().SetPermissionRequest({});
        GoogleObbPath::SetExternalStorage("");
        LuaClient::TearDown();
    }
    static Base::MicRecorder& Mic() { return Base::MicRecorder::Instance(); }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    // Tests the condition before pumping, so a condition that already holds costs no timer update.
    static bool TimersUntil(const std::function<bool()>& done) {
        return done() || testsupport::WaitUntil(done, [] { Base::TimerManager::Instance().Update(); });
    }
    static int Global(const char* name) { return static_cast<int>(Env().GetGlobal(name).AsNumber()); }
    void Answer(bool granted) {
        // The list is moved out before anything is called, so a callback that asks for permission
        // again adds to the member and not to the list being walked.
        auto answers = std::move(answers_);
        answers_.clear();
        for (auto& a : answers) a(granted);
    }

    std::vector<std::function<void(bool)>> answers_;
};

}  // namespace

TEST_F(MicrophoneScripts, PiecesReachTheScriptInOrderUntilTheRecordingStops) {
    // The script checks each piece against the ramp by its place in the whole stream. With total
    // at 600 and i at 0, k is 300, so the two bytes must be 44 and 1, as 44 + 256 * 1 = 300.
    // Samples from 8000 on are silence and are not compared.
    Run(R"(
        mic = MicRecorder.Instance
        total, bad = 0, 0
        mic:StartRecord(function(rate, channels) note("start", rate, channels) end,
                        function(bytes, n)
                            if bytes.Length ~= n then bad = bad + 1 end
                            -- frame k of the stream is the little-endian 16-bit k
                            for i = 0, n - 2, 2 do
                                local k = (total + i) // 2
                                if k < 8000 and bytes[i] + 256 * bytes[i + 1] ~= k then bad = bad + 1 end
                            end
                            total = total + n
                        end,
                        function() note("error") end)
        note("asked", mic.microphonestate == MicrophoneState.Unknown, MicRecorder.MicrophoneState.Active)
    )");
    // Until permission is answered the state is Unknown and the start callback has not run, so
    // this is the only note.
    EXPECT_EQ(Notes(), std::vector<std::string>{"asked true 2"});
    Answer(true);
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[1], "start 8000 1");
    // 2000 bytes are 1000 mono samples, an eighth of a second of sound.
    ASSERT_TRUE(TimersUntil([] { return Global("total") >= 2000; }));
    // The total is copied in the same script as the stop, so no timer update can deliver a piece
    // between the two.
    Run("mic:StopRecord() stopped = total note('delay', mic.MicrophoneDelay >= 0, mic.PlaybackDelay)");
    // Would deliver any piece still waiting; the unchanged total shows that none arrives after the
    // stop.
    for (int i = 0; i < 20; ++i) Base::TimerManager::Instance().Update();
    EXPECT_EQ(Global("total"), Global("stopped"));
    EXPECT_EQ(Global("bad"), 0);
    EXPECT_EQ(Notes().back(), "delay true 0");
}

TEST_F(MicrophoneScripts, ARefusedMicrophoneCallsOnError) {
    Run(R"(
        MicRecorder.Instance:StartRecord(nil, function() note("data") end, function() note("error") end)
        MicRecorder.Instance:AuthMicrophone(function(granted) note("auth", granted) end)
    )");
    // One refusal reaches both callers in the order they asked: the recording through its error
    // callback, the plain request with false.
    Answer(false);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"error", "auth false"}));
    EXPECT_EQ(Mic().microphonestate(), Base::MicrophoneState::Inactve);
}

TEST_F(MicrophoneScripts, ScansOnlyTheDataAndExternalStorageFolders) {
    const auto sd = dir_ / "sd";
    std::filesystem::create_directories(sd / "Music");
    testsupport::WriteFile(sd / "Music" / "a.mp3", "x");
    // The folder exists, so the refusal can only be about where it lies.
    std::filesystem::create_directories(dir_ / "elsewhere");
    GoogleObbPath::SetExternalStorage(sd.string());
    Env().SetGlobal("sd", (sd / "Music").string());
    Env().SetGlobal("elsewhere", (dir_ / "elsewhere").string());
    // The first Start is expected to raise an error, and the same scanner object must still accept
    // a permitted folder afterwards.
    Run(R"(
        scan = ScanSongThread()
        note(pcall(function() scan:Start({elsewhere}, false, false) end))
        scan:Start({sd}, false, false)
    )");
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_NE(Notes()[0].find("false"), std::string::npos);
    EXPECT_NE(Notes()[0].find("outside the persistent data folder"), std::string::npos);
    // The scan is polled until it reports 100. The comparison becomes 1 or 0 because Global reads
    // a number.
    ASSERT_TRUE(testsupport::WaitUntil([] {
        Run("done = scan:GetProgress() == 100 and 1 or 0");
        return Global("done") == 1;
    }));
    // The last five characters of the path are exactly "a.mp3", which avoids comparing the
    // temporary folder's name.
    Run("local r = scan:GetResult() note(#r, r[1]:sub(-5), scan:GetScanCount())");
    EXPECT_EQ(Notes().back(), "1 a.mp3 1");
}

TEST_F(MicrophoneScripts, SongListsAreFilledByScriptsAndSearchedById) {
    // Two songs share the id 7, and the lookup returns the first in list order. The third integer
    // of the fourth row of notes is 12, an unknown id gives nil, and diffs reads 0 although it was
    // never set.
    Run(R"(
        local a, b, c = SongData(), SongData(), SongData()
        a.id, a.name = 7, "first"
        b.id, b.name = 7, "second"
        c.id, c.bpm = 9, 120.5
        c.notes = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}
        SongData.m_SongList = {a, b, c}
        SongData.m_KSongList = {c}
        note(SongData.GetSongData(7).name, SongData.GetSongData(9).bpm, SongData.GetSongData(9).notes[4][3],
             SongData.GetSongData(8) == nil, #SongData.m_KSongList, SongData.m_KSongList[1].diffs[1][1])
        note(pcall(function() c.notes = {{1, 2}} end))
    )");
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0], "first 120.5 12 true 1 0");
    // An assignment of the wrong shape, here one row of two, is refused with an error that names
    // the expected one.
    EXPECT_NE(Notes()[1].find("4 rows of 3 integers"), std::string::npos);
}

TEST_F(MicrophoneScripts, TheEffectPlayerWithoutADeviceLogsAndLoadsNothing) {
    // An empty factory leaves the effect player without a device.
    AndroidAudioCenter::SetPlayerFactory({});
    // Loading gives 0, and playing must not raise an error either, since that would end the script
    // and fail the test.
    Run(R"(note(AndroidAudioCenter.LoadSound("click.wav")) AndroidAudioCenter.PlaySound(1, 0.5))");
    EXPECT_EQ(Notes(), std::vector<std::string>{"0"});
    EXPECT_TRUE(Records().Has(testsupport::LogCapture::kError, "AndroidAudioCenter.LoadSound: no sound-effect player"));
}
