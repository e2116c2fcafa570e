// Scripts driving the sound manager through the binding, on the silent non-real-time output
// (441 frames, 10 ms, per Update): loads, plays with a start position and a finish callback,
// positions after the pump, group volumes, the voice reverb, asynchronous loads with a callback,
// bad arguments, and callbacks that fail or outlive their environment.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/SoundManager.h"
#include "base/TimerManager.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/SoundBindings.h"
#include "platform/luabind/ScriptError.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/WavFile.h"
#include "support/WaitUntil.h"

namespace {

using luatest::Records;
using luatest::Notes;

constexpr int kRate = 44100;
constexpr uint32_t kFrames = 441;

class SoundScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        Zorv::Lua::InstallSoundBindings();
        Manager().Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", kFrames});
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        // Half a second of a mono ramp: sample i is i - 1000, so copied data can be checked exactly.
        std::vector<int16_t> samples(kRate / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(static_cast<int>(i % 20000) - 1000);
        // Opened by path, so inside the persistent data folder like every path a script gives.
        wav_ = std::filesystem::weakly_canonical(dir_ / "persistent" / "tone.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav_, kRate, 1, samples));
        Env().SetGlobal("wav", wav_);
    }
    void TearDown() override {
        LuaClient::TearDown();
        Manager().Release();
    }

    static Base::SoundManager& Manager() { return Base::SoundManager::Instance(); }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    static void Run(const std::string& script) { Env().DoString(script, "test"); }
    // One host frame as far as sound goes: the manager's pump, then the timer pass.
    static void Frame() {
        Manager().Update();
        Base::TimerManager::Instance().Update();
    }
    // Frames until the script has noted `count` lines; loads finish on a worker, so real time passes
    // between frames. Bounded so that a fault fails, not hangs.
    static bool FramesUntilNotes(size_t count) {
        const auto noted = [count] { return Notes().size() >= count; };
        return noted() || testsupport::WaitUntil(noted, [] { Frame(); });
    }

    std::string wav_;
};

TEST_F(SoundScripts, PlaysFromAPositionReadsDataAndFinishesOnce) {
    Run(R"(
        M = Base.SoundManager.Instance
        s = M:LoadSound(wav, Base.SoundType.Samples, true)
        note("loaded", s.ready, s.frequency, s.channels, s.samples, s.samplebytes, s.name == wav)
        local n, bytes = s:GetData(string.rep("\0", 8), 100, 4)
        note("data", n, #bytes, string.unpack("<i2", bytes, 1), (string.unpack("<i2", bytes, 7)))
        ch = M:PlaySound(wav, Base.GroupName.Background, function() note("finished") end, 4410)
        note("playing", s:GetIsPlaying(), ch:IsPlaying(), #s.playingchannles)
    )");
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[0], "loaded true 44100 1 22050 2 true");
    EXPECT_EQ(Notes()[1], "data 8 8 -900 -897");
    EXPECT_EQ(Notes()[2], "playing true true 1");

    for (int i = 0; i < 10; ++i) Frame();
    Run(R"( note(s:GetTimeSamples(), ch:GetTimeSamples(), s:GetTime()) )");
    ASSERT_EQ(Notes().size(), 4u);
    // The start position plus the frames of ten pumps (the first pump may mix before the seek).
    const std::string at = Notes()[3];
    const uint32_t pos = static_cast<uint32_t>(std::stoul(at.substr(0, at.find(' '))));
    EXPECT_GE(pos, 4410 + 9 * kFrames) << at;
    EXPECT_LE(pos, 4410 + 10 * kFrames) << at;
    EXPECT_EQ(at.substr(0, at.find(' ', at.find(' ') + 1)), std::to_string(pos) + " " + std::to_string(pos));

    ASSERT_TRUE(FramesUntilNotes(5));
    EXPECT_EQ(Notes()[4], "finished");
    for (int i = 0; i < 5; ++i) Frame();
    Run(R"( note("after", s:GetIsPlaying(), ch:IsPlaying(), #s.playingchannles, s:GetTime()) )");
    ASSERT_EQ(Notes().size(), 6u);
    EXPECT_EQ(Notes()[5], "after false false 0 0.0");
}

TEST_F(SoundScripts, GroupVolumeAndVoiceReverbReachTheMixer) {
    Run(R"(
        M = Base.SoundManager.Instance
        M:SetGroupVolume(Base.GroupName.Background, 0.25)
        note(M:GetGroupVolume(Base.GroupName.Background), M:GetGroupVolume(Base.GroupName.Effect))
        r = Base.ReverbParams(1500, 7, 11, 5000, 50, 90, 80, 250, -3, 12000, 96, -8, -1)
        r.DryLevel = -2
        M:SetVoiceReverb(r)
    )");
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0], "0.25 1.0");

    mixer::ChannelGroup* voice = Manager().GetChannelGroup(Base::GroupName::SingVoice);
    ASSERT_NE(voice, nullptr);
    mixer::Dsp* reverb = nullptr;  // added at the head last: first in the chain
    ASSERT_EQ(voice->GetDsp(0, reverb), mixer::Result::Ok);
    bool bypass = true;
    ASSERT_EQ(reverb->GetBypass(bypass), mixer::Result::Ok);
    EXPECT_FALSE(bypass);
    const float expected[] = {1500, 7, 11, 5000, 50, 90, 80, 250, -3, 12000, 96, -8, -2};
    for (int i = 0; i < 13; ++i) {
        float value = 0;
        ASSERT_EQ(reverb->GetParameterFloat(i, value), mixer::Result::Ok);
        EXPECT_FLOAT_EQ(value, expected[i]) << "parameter " << i;
    }
    Run("M:SetVoiceReverb(nil)");
    ASSERT_EQ(reverb->GetBypass(bypass), mixer::Result::Ok);
    EXPECT_TRUE(bypass);
}

TEST_F(SoundScripts, AsyncLoadCallsBackOnceWithTheSoundOrNil) {
    Run(R"(
        M = Base.SoundManager.Instance
        M:LoadSoundAsync(wav, Base.SoundType.Stream, true, false, false,
                         function(snd) note("ready", snd ~= nil and snd.ready, snd and snd.samples) end)
        M:LoadSoundAsync(wav .. ".missing", Base.SoundType.Samples, true, false, false,
                         function(snd) note("missing", snd == nil) end)
    )");
    EXPECT_TRUE(Notes().empty());  // never inside the loading call
    ASSERT_TRUE(FramesUntilNotes(2));
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_EQ(Notes().size(), 2u);
    std::vector<std::string> got = Notes();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0], "missing true");
    EXPECT_EQ(got[1], "ready true 22050");
}

TEST_F(SoundScripts, BadArgumentsAreScriptErrors) {
    Run(R"(
        M = Base.SoundManager.Instance
        s = M:LoadSound(wav, Base.SoundType.Samples, true)
    )");
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"M:PlaySound(wav, 9)", "no channel group 9"},
        {"M:PlaySound(wav, -1, nil, 0)", "no channel group -1"},
        {"M:LoadSound(wav, 7, true)", "no sound type 7"},
        {"M:SetGroupVolume(Base.GroupName.Effect, 0/0)", "finite"},
        {"M:SetVoicePitch(1/0)", "finite"},
        {"M:SetVoiceReverb({})", ""},
        {"Base.ReverbParams(1, 2)", ""},
        {"M:LoadSound({}, 0)", ""},
        {"s:SetTimeSamples(-5)", ""},
        {"s:Play(Base.GroupName.Effect, 'not a function')", ""},
        {"s:MusicSpeedUp()", "no playing channel"},
    };
    for (const auto& c : cases) {
        try {
            Run(c.script);
            ADD_FAILURE() << c.script << ": no error";
        } catch (const luabind::ScriptError& e) {
            EXPECT_NE(e.message().find(c.error), std::string::npos) << c.script << ": " << e.message();
        }
    }
    // Nothing was started by the refused calls.
    Run("note(#s.playingchannles)");
    EXPECT_EQ(Notes().back(), "0");
}

TEST_F(SoundScripts, FailingAndOrphanedCallbacksDoNotStopThePump) {
    Run(R"(
        M = Base.SoundManager.Instance
        M:LoadSound(wav, Base.SoundType.Samples, true)
        M:PlaySound(wav, Base.GroupName.Effect, function() error("boom") end, 20000)
        M:PlaySound(wav, Base.GroupName.Effect, function() note("second") end, 20000)
    )");
    ASSERT_TRUE(FramesUntilNotes(1));
    EXPECT_EQ(Notes()[0], "second");
    EXPECT_TRUE(Records().Has(4, "boom")) << Records().Last(4);

    // A callback whose environment is gone does nothing when its channel ends.
    Run(R"(
        M:PlaySound(wav, Base.GroupName.Effect, function() note("late") end, 21000)
        M:LoadSoundAsync(wav .. ".2", Base.SoundType.Samples, true, false, false, function() note("late load") end)
    )");
    LuaManager::Instance().Release();
    for (int i = 0; i < 50; ++i) Frame();
    EXPECT_EQ(Notes().size(), 1u);
}

}  // namespace
