// Scripts attach the music to a stage's controller and read what it hands its processors, on the
// silent non-real-time output (441 frames, 10 ms, per frame).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/SoundManager.h"
#include "effects/music/MusicEffectController.h"
#include "effects/music/MusicEffectProcessor.h"
#include "effects/visual/EffectTarget.h"
#include "effects/visual/EffectTestTools.h"
#include "effects/visual/MobileBloom.h"
#include "lua/LuaTestClient.h"
#include "lua/bindings/EffectBindings.h"
#include "lua/bindings/SoundBindings.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"
#include "platform/luabind/Value.h"
#include "platform/mixer/WavFile.h"
#include "support/LogCapture.h"

namespace {

using luatest::Notes;

// Sound and scene advance in equal steps: 441 samples at 44100 Hz are 0.01 s, the same time that
// Frame passes to RunFrame.
class EffectScripts : public luatest::LuaClient {
protected:
    void SetUp() override {
        LuaClient::SetUp();
        engine::Clock::Instance().SetManual(true);
        Zorv::Lua::InstallSoundBindings();
        Zorv::Lua::InstallEffectBindings();
        Base::SoundManager::Instance().Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
        Scripts({{"Lua/Main.lua", "return true"}});
        ASSERT_TRUE(LuaManager::Instance().Init("'Lua.Main'"));
        // One second of mono sound at 44100 Hz.
        std::vector<int16_t> samples(44100);
        // A 441 Hz sine has a period of exactly 100 samples, so the second holds 441 whole cycles
        // and its end meets its start without a jump. The peak of 8000 stays well inside the
        // 16-bit range.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 44100)));
        // weakly_canonical accepts a path whose last part does not exist yet, which is the case
        // before the file is written.
        wav_ = std::filesystem::weakly_canonical(dir_ / "persistent" / "song.wav").string();
        ASSERT_TRUE(mixer::WriteWav16(wav_, 44100, 1, samples));
        Env().SetGlobal("wav", wav_);
    }
    // The fixture gives up the stage first, then the Lua side ends, and the sound manager is
    // released last, after everything that was handed its sounds.
    void TearDown() override {
        stage_.reset();
        LuaClient::TearDown();
        Base::SoundManager::Instance().Release();
    }
    static luabind::Environment& Env() { return *LuaManager::Instance().LuaEnv(); }
    // The sound is updated before the scene, so the components of this frame read the audio of
    // this frame.
    static void Frame() {
        Base::SoundManager::Instance().Update();
        engine::FrameLoop::Instance().RunFrame(0.01);
    }

    std::string wav_;
    // Held by the fixture and not by the test body, so that TearDown decides when it is dropped.
    std::shared_ptr<engine::SceneObject> stage_;
};

TEST_F(EffectScripts, SetAudioSourceDrivesTheProcessorsAndABadSourceIsLogged) {
    stage_ = engine::SceneObject::Create("stage");
    auto bars = stage_->AddComponent<effects::ScaleMusicEffectProcessor>();
    // The range encloses the 441 Hz tone of the test file, so the tone falls into this processor's
    // band.
    bars->_range = engine::Vector2(400, 480);
    auto target = engine::SceneObject::Create("bar");
    // The two scales differ only in y, from 1 to 5, which is why the check below looks at y alone.
    bars->_infos.push_back(effects::ScaleInfo{target, engine::Vector3(1, 1, 1), engine::Vector3(1, 5, 1), 20});
    auto controller = stage_->AddComponent<effects::MusicEffectController>();
    controller->AddProcessor(bars);
    Env().SetGlobal("controller", luabind::Value::Object(controller));
    // One processor was added, so the script sees one band value, at index 1.
    Env().DoString(R"(
        local s = Base.SoundManager.Instance:LoadSound(wav, Base.SoundType.Samples, true)
        controller:SetAudioSource(s)
        s:Play(Base.GroupName.Background)
        note("bands", #controller:GetBandValues())
    )", "test");
    // 30 frames are 0.3 s, so the one-second clip is still playing when the band is read.
    for (int i = 0; i < 30; ++i) Frame();
    Env().DoString(R"(note("loud", controller:GetBandValues()[1] > 20))", "test");
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0], "bands 1");
    EXPECT_EQ(Notes()[1], "loud true");
    // 1.5 is an eighth of the way from 1 to 5: enough to show that the bar moved, without fixing
    // the exact level.
    EXPECT_GT(target->transform()->localScale().y, 1.5f);

    testsupport::LogCapture log;
    // A nil source is reported in the log and not raised as a script error, which would leave
    // DoString as an exception and fail the test.
    Env().DoString("controller:SetAudioSource(nil)", "test");
    EXPECT_TRUE(log.Has("MusicEffectController::the clip is null!"));
}

TEST_F(EffectScripts, ScriptsSwitchEffectsStepTheTestToolsAndSetTheirFields) {
    stage_ = engine::SceneObject::Create("stage");
    auto target = stage_->AddComponent<effects::EffectTarget>();
    auto spark = engine::SceneObject::Create("spark");
    // Starts inactive, so that its active state at the end can only come from ShowEffect.
    spark->SetActive(false);
    // Index 0 is the only one filled. ShowEffect(3, 0) therefore finds nothing and logs the one
    // "No Effect!!!" counted below.
    target->mEffects = {spark};
    auto tool = stage_->AddComponent<effects::RoleEffectTest>();
    auto bloom = stage_->AddComponent<effects::MobileBloom>();
    Env().SetGlobal("target", luabind::Value::Object(target));
    Env().SetGlobal("tool", luabind::Value::Object(tool));
    Env().SetGlobal("bloom", luabind::Value::Object(bloom));
    testsupport::LogCapture log;
    // The effect number wraps at both ends: NextEffect takes 21 to 1, and LastEffect takes 1 back
    // to 21.
    Env().DoString(R"(
        target:ShowEffect(0, 0)
        target:ShowEffect(3, 0)
        tool.mCurrentEffect = 21
        tool:NextEffect()
        note("effect", tool.mCurrentEffect)
        tool:LastEffect()
        note("effect", tool.mCurrentEffect)
        bloom.BloomAmount = 2.5
        bloom.bloomShader = "Hidden/Bloom"
        note("bloom", bloom.BloomAmount, bloom.LuminanceThreshold)
    )", "test");
    EXPECT_TRUE(spark->activeSelf());
    EXPECT_EQ(log.Count("No Effect!!!"), 1u);
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[0], "effect 1");
    EXPECT_EQ(Notes()[1], "effect 21");
    // 2.5 is the value the script wrote, while 0.5 is the threshold that nothing here has set.
    EXPECT_EQ(Notes()[2], "bloom 2.5 0.5");
    // Read from the host side, which shows that the script's assignment reached the component
    // itself.
    EXPECT_EQ(bloom->bloomShader, "Hidden/Bloom");
}

}  // namespace
