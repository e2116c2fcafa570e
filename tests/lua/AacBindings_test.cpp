// Scripts driving the AAC encoder, the AAC file recorder and the song encoder: frames and the one
// finish reach the script on the main thread in order, a missing native library is a script error,
// paths outside the data folder are refused, and a song mixed from a script is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/AacConverterLibrary.h"
#include "base/TimerManager.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/AacBindings.h"
#include "lua/bindings/SoundBindings.h"
#include "platform/mixer/WavFile.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using luatest::Notes;

// Runs scripts in a Lua environment that has the AAC and sound bindings. A script leaves its
// results in global numbers, read back with Number, or in notes, and the tests wait on those
// globals while the encoders work.
class AacScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallAacBindings();
        Zorv::Lua::InstallSoundBindings();  // Base.ReverbParams
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
    }
    void TearDown() override {
        // The library folders are a static setting that outlives the fixture; without this reset,
        // the empty folder of the missing-library test would still apply to later tests.
        Base::AacConverterLibrary::SetLibraryFolders(std::nullopt);
        LuaClient::TearDown();
    }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    // Updates the timers while waiting, since the encoder's callbacks reach the script from those
    // updates on this thread. A plain wait would never see the counts change.
    static bool TimersUntil(const std::function<bool()>& done) {
        return done() || testsupport::WaitUntil(done, [] { Base::TimerManager::Instance().Update(); });
    }
    static double Number(const char* name) { return Env().GetGlobal(name).AsNumber(); }
    // Relative paths given by scripts resolve to this folder, so "a.wav" in a script is the file
    // Persistent("a.wav") names.
    std::string Persistent(const std::string& name) const { return (dir_ / "persistent" / name).string(); }
};

}  // namespace

TEST_F(AacScripts, FramesAndOneFinishReachTheScriptInOrder) {
    // The script counts frames, malformed frames, finishes and frames that come after a finish.
    // The input is two bytes per sample: 1024 * 10 samples make 20480 bytes, ten frames' worth.
    Run(R"(
        frames, bad, finishes, late = 0, 0, 0, 0
        enc = AudioEncoder(44100, 1, 70, 65536)
        enc:Start(function(bytes, n)
                      if bytes.Length ~= n or bytes[0] ~= 0xFF or bytes[6] ~= 0xFC then bad = bad + 1 end
                      if finishes > 0 then late = late + 1 end
                      frames = frames + 1
                  end,
                  function() finishes = finishes + 1 end)
        perFrame = enc.SamplePerFrame
        enc:EncodeBuffer(string.rep("\0\1", perFrame * 10))
    )");
    EXPECT_EQ(Number("perFrame"), 1024);
    // Ten frames of input yield nine callbacks. All nine are awaited before Stop, and the exact
    // count below shows that stopping adds none.
    ASSERT_TRUE(TimersUntil([] { return Number("frames") >= 9; }));
    Run("enc:Stop()");
    ASSERT_TRUE(TimersUntil([] { return Number("finishes") >= 1; }));
    // Further updates give a second finish or a late frame the chance to arrive; without them the
    // checks below could pass too early.
    for (int i = 0; i < 5; ++i) Base::TimerManager::Instance().Update();
    EXPECT_EQ(Number("finishes"), 1);
    EXPECT_EQ(Number("bad"), 0);
    EXPECT_EQ(Number("late"), 0);
    EXPECT_EQ(Number("frames"), 9);
}

TEST_F(AacScripts, AMissingLibraryIsAScriptError) {
    testsupport::TempDir empty;
    // The empty folder becomes the only place to look, so loading fails even where the library is
    // installed.
    Base::AacConverterLibrary::SetLibraryFolders(std::vector<std::string>{empty.str()});
    Run(R"(
        local ok, err = pcall(function() AudioEncoder(44100, 1, 70, 4096):Start(function() end) end)
        note(tostring(ok), tostring(string.find(err, "aac_converter", 1, true) ~= nil))
    )");
    // The call failed, and its message names the library; the plain search keeps Lua from reading
    // the name as a pattern.
    EXPECT_EQ(Notes(), std::vector<std::string>{"false true"});
}

TEST_F(AacScripts, PathsOutsideTheDataFolderAreRefused) {
    // Covers absolute paths and paths that climb out with "..", for the recorder's output and for
    // the song's input and output. The last call has no path: it checks that a size of zero is
    // refused too. Each note is "true" when the call raised an error.
    Run(R"(
        local function refused(f) local ok = pcall(f) note(tostring(not ok)) end
        refused(function() AACFileRecorder.Instance:StartRecord("/tmp/outside.aac", 0) end)
        refused(function() AACFileRecorder.Instance:StartRecord("../outside.aac", 0) end)
        refused(function() SingSongEncoder("/etc/passwd", 1, 1, "v.pcm", 1, nil, 1, 0, "s.mp3", 70, 44100, 2) end)
        refused(function() SingSongEncoder("a.wav", 1, 1, "v.pcm", 1, nil, 1, 0, "../s.mp3", 70, 44100, 2) end)
        refused(function() AudioEncoder(44100, 1, 70, 0) end)
    )");
    EXPECT_EQ(Notes(), (std::vector<std::string>{"true", "true", "true", "true", "true"}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/outside.aac"));
}

TEST_F(AacScripts, ASongMixedFromAScriptIsWritten) {
    std::filesystem::create_directories(dir_ / "persistent");
    // One second of music against half a second of voice, so the mix also has to cope with a voice
    // that ends first.
    ASSERT_TRUE(mixer::WriteWav16(Persistent("a.wav"), 44100, 1, std::vector<int16_t>(44100, 1000)));
    ASSERT_TRUE(mixer::WriteWav16(Persistent("v.wav"), 44100, 1, std::vector<int16_t>(22050, 500)));
    // The song stays in a global because the polling below reads it from separate script runs.
    Run(R"(
        local reverb = Base.ReverbParams(1500, 20, 40, 5000, 50, 100, 100, 250, 0, 20000, 50, -6, 0)
        song = SingSongEncoder("a.wav", 0.8, 1.0, "v.wav", 1.0, reverb, 1.2, -200, "song.MP3", 70, 44100, 2)
    )");
    // Turns the flags into 1 or 0, as Number reads numbers. A failure ends the wait as well, so it
    // shows at once in the check of done instead of after a timeout.
    ASSERT_TRUE(testsupport::WaitUntil([] {
        Run("done = song.IsDone and 1 or 0 failed = song.HasFailed and 1 or 0 progress = song.Progress");
        return Number("done") == 1 || Number("failed") == 1;
    }));
    EXPECT_EQ(Number("done"), 1);
    EXPECT_EQ(Number("progress"), 1);
    EXPECT_GT(std::filesystem::file_size(Persistent("song.MP3")), 1000u);
}
