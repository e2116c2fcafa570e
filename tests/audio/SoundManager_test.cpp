/*
 * Drives the sound manager through loading, playing, effects, groups and release, and checks what
 * its sounds report. Pump runs a given number of updates, each mixing kFramesPerUpdate (441)
 * frames, so positions and finish callbacks can be predicted to the block instead of depending on
 * the clock. Loading puts a sound under its name, playing adds a channel record to it, and the
 * updates advance channels, run callbacks and complete asynchronous loads. Tests hold on to the
 * returned sound objects after unloading, to see that their inner sound is gone. Work done on
 * another thread is awaited with PumpUntil, as its number of updates is not fixed.
 */
#include <memory>

#include "AudioTestSupport.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"

using Base::GroupName;
using Base::SoundType;

namespace audiotest {
namespace {

struct TypeCase {
    SoundType type;
    const char* label;
};
// Tests loop over these so that the same expectations hold however the sound is loaded; the label
// names the failing type in the trace.
const TypeCase kTypes[] = {{SoundType::Samples, "samples"}, {SoundType::Stream, "stream"}, {SoundType::Compressed, "compressed"}};

TEST_F(AudioTest, ChannelPositionsFollowTheFramesMixed) {
    const std::string path = Tone("tone.wav", 1.0);
    for (const auto& c : kTypes) {
        SCOPED_TRACE(c.label);
        auto sound = Manager().LoadSound(path, c.type, true);
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->ready);
        EXPECT_EQ(sound->samples, 44100u);
        EXPECT_EQ(sound->frequency, kRate);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->samplebits, 16);
        EXPECT_EQ(sound->samplebytes, 2);
        EXPECT_FLOAT_EQ(sound->length, 1.0f);
        Manager().PlaySound(path, GroupName::Background);
        Pump(10);
        // Ten updates of 441 frames make 4410 frames, which at 44100 Hz is the 0.1 s checked next.
        EXPECT_EQ(sound->GetTimeSamples(), 10 * kFramesPerUpdate);
        EXPECT_NEAR(sound->GetTime(), 0.1f, 0.001f);
        // Frees the name for the next type; otherwise the next load would return this same sound.
        Manager().UnloadSound(path);
    }
}

TEST_F(AudioTest, LoadingANameTwiceKeepsTheSoundAndUnloadReopens) {
    const std::string path = Tone("tone.wav", 0.2);
    auto first = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(first, nullptr);
    // The name alone is the key: asking for a stream still returns the sound loaded as samples.
    EXPECT_EQ(Manager().LoadSound(path, SoundType::Stream, true), first);
    Manager().UnloadSound(path);
    // Unloading empties the object even though the test still shares it, so a holder must expect
    // sound to become null at an unload.
    EXPECT_EQ(first->sound, nullptr);
    auto second = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // A stale instance must not dispose of the sound now held under its name.
    first->Dispose();
    EXPECT_EQ(Manager().LoadSound(path, SoundType::Samples, true), second);
}

TEST_F(AudioTest, FinishCallbacksRunOncePerChannelAlsoForFailedPlays) {
    const std::string path = Tone("short.wav", 0.05);  // 2205 frames: five updates
    auto sound = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    int first = 0, second = 0, failed = 0, unknown = 0;
    // Counting updates from here, the first play ends after 5. The second starts after 2 and so
    // ends after 7.
    Manager().PlaySound(path, GroupName::Effect, [&] { ++first; });
    Pump(2);
    Manager().PlaySound(path, GroupName::Effect, [&] { ++second; });
    EXPECT_EQ(sound->playingchannles.size(), 2u);
    // An invalid group fails the start; its record still finishes on the next Update.
    const mixer::Channel bad = Manager().PlaySound(path, GroupName::Num, [&] { ++failed; });
    EXPECT_EQ(sound->playingchannles.size(), 3u);
    EXPECT_FALSE(bad.HasHandle());
    // A name that was not loaded has no sound to keep a record in, so this callback does not run
    // at all, unlike that of the failed start above.
    EXPECT_FALSE(Manager().PlaySound("never-loaded", GroupName::Effect, [&] { ++unknown; }).HasHandle());
    EXPECT_TRUE(Logged("Play sound never-loaded fail! You need load it first."));

    // Update 3 in total: the failed start reports now, while both real channels are still playing.
    Pump(1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(first + second, 0);
    // Update 6 in total: past the end of the first play at 5, but before that of the second at 7.
    Pump(3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Far beyond both ends, to catch a callback that runs twice or a record that stays in the
    // list.
    Pump(10);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(unknown, 0);
    EXPECT_TRUE(sound->playingchannles.empty());
}

TEST_F(AudioTest, AutoReleaseWaitsForTheLastChannel) {
    const std::string path = Tone("short.wav", 0.05);
    auto sound = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    sound->autoRelease = true;
    sound->Play(GroupName::Effect);
    Pump(3);
    // The second play begins at update 3 and runs until 8. After 6 updates only the first has
    // ended, so the sound must survive; after 11 it must be gone.
    sound->Play(GroupName::Effect);
    Pump(3);  // the first channel has ended
    EXPECT_NE(sound->sound, nullptr);
    EXPECT_EQ(sound->playingchannles.size(), 1u);
    Pump(5);
    EXPECT_EQ(sound->sound, nullptr);
    // The automatic release must also free the name, so that a new load builds a new object.
    EXPECT_NE(Manager().LoadSound(path, SoundType::Samples, true), sound);
}

TEST_F(AudioTest, EffectRulesFollowTheThresholds) {
    // Fetches one effect unit of a group by its index, where 0 is the head. If the lookup fails,
    // the expectation reports it and the pointer stays null.
    auto unitOf = [](GroupName group, int index) {
        mixer::Dsp* dsp = nullptr;
        EXPECT_EQ(Manager().GetChannelGroup(group)->GetDsp(index, dsp), mixer::Result::Ok);
        return dsp;
    };
    mixer::Dsp* mo = unitOf(GroupName::SingMO, 0);
    mixer::Dsp* ma = unitOf(GroupName::SingMA, 0);
    // The head is the last unit before the group's output: the reverb, after the pitch shifter.
    mixer::Dsp* reverb = unitOf(GroupName::SingVoice, 0);
    mixer::Dsp* voice = unitOf(GroupName::SingVoice, 1);
    mixer::DspType t{};
    ASSERT_EQ(reverb->GetType(t), mixer::Result::Ok);
    EXPECT_EQ(t, mixer::DspType::Reverb);
    for (auto g : {GroupName::Effect, GroupName::Background, GroupName::Gaming}) {
        // Starts at -1 so that a call that fails without writing count cannot pass for an empty
        // chain.
        int count = -1;
        Manager().GetChannelGroup(g)->GetNumDsps(count);
        EXPECT_EQ(count, 0);
    }
    auto bypassed = [](mixer::Dsp* d) {
        bool b = false;
        d->GetBypass(b);
        return b;
    };
    auto ratio = [](mixer::Dsp* d) {
        float v = 0;
        d->GetParameterFloat(mixer::kPitchShiftRatio, v);
        return v;
    };
    // Effects start out bypassed, before any pitch or reverb has been set.
    for (mixer::Dsp* d : {mo, ma, voice, reverb}) EXPECT_TRUE(bypassed(d));

    struct Case {
        float pitch;
        bool bypass;
    };
    // The accompaniment shifters stay bypassed close to a ratio of 1: 0.0005 away on either side
    // is ignored, 0.002 away is applied. One call must set both groups alike.
    for (const Case& c : {Case{1.0005f, true}, Case{1.002f, false}, Case{0.9995f, true}, Case{0.998f, false}}) {
        SCOPED_TRACE(c.pitch);
        Manager().SetAccompanyPitch(c.pitch);
        EXPECT_EQ(bypassed(mo), c.bypass);
        EXPECT_EQ(bypassed(ma), c.bypass);
        if (!c.bypass) {
            EXPECT_FLOAT_EQ(ratio(mo), c.pitch);
            EXPECT_FLOAT_EQ(ratio(ma), c.pitch);
        }
    }
    // The voice follows another rule, a lower bound: 0.5 is applied, while 0.49 and 0 bypass the
    // shifter.
    for (const Case& c : {Case{0.49f, true}, Case{0.5f, false}, Case{1.5f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(c.pitch);
        Manager().SetVoicePitch(c.pitch);
        EXPECT_EQ(bypassed(voice), c.bypass);
        if (!c.bypass) { EXPECT_FLOAT_EQ(ratio(voice), c.pitch); }
    }

    const Base::ReverbParams params(1500, 20, 40, 5000, 50, 90, 80, 250, -3, 15000, 60, -6, -1);
    // Same order as the constructor arguments, and the index is the unit's parameter number. The
    // list needs an entry for each index below kReverbParamCount.
    const float expected[] = {1500, 20, 40, 5000, 50, 90, 80, 250, -3, 15000, 60, -6, -1};
    Manager().SetVoiceReverb(&params);
    EXPECT_FALSE(bypassed(reverb));
    for (int i = 0; i < mixer::kReverbParamCount; ++i) {
        float v = 0;
        reverb->GetParameterFloat(i, v);
        EXPECT_FLOAT_EQ(v, expected[i]) << "parameter " << i;
    }
    // A null pointer switches the reverb off, and passing parameters again must bring it back.
    Manager().SetVoiceReverb(nullptr);
    EXPECT_TRUE(bypassed(reverb));
    Manager().SetVoiceReverb(&params);
    EXPECT_FALSE(bypassed(reverb));
}

TEST_F(AudioTest, BadFilesAreLoggedAndLeaveNothingBehind) {
    const std::string good = Tone("good.wav", 0.5);
    std::string cut = testsupport::ReadFile(good);
    // The header still promises the full length, but only about half of the data follows.
    cut.resize(cut.size() / 2);
    std::string corrupt = testsupport::ReadFile(good).substr(0, 44);
    // A fixed formula instead of random bytes, so that a failure can be repeated.
    for (size_t i = 0; i < 4000; ++i) corrupt.push_back(static_cast<char>((i * 7919u) >> 3));
    // Bytes 8 to 11 of a RIFF file name its form, "WAVE" for sound. Overwriting them spoils the
    // header along with the data.
    corrupt.replace(8, 4, "XXXX");
    struct Case {
        const char* label;
        std::string path;
    };
    const Case cases[] = {
        {"missing", (dir_ / "missing.wav").string()},
        {"empty", File("empty.wav", "")},
        {"truncated", File("cut.wav", cut)},
        {"corrupt", File("corrupt.wav", corrupt)},
        {"unknown format", File("notes.txt", std::string(2000, 'a'))},
    };
    for (const Case& c : cases) {
        for (const auto& t : kTypes) {
            SCOPED_TRACE(std::string(c.label) + " " + t.label);
            ClearLog();
            // Either outcome is accepted at this point. A file that opens must play to an end and
            // report it once; one that does not must leave the error lines.
            const bool opened = Manager().LoadSound(c.path, t.type, true) != nullptr;
            if (opened) {
                // A stream may open lazily: playing it must still end and report, not hang.
                int finished = 0;
                Manager().PlaySound(c.path, GroupName::Background, [&] { ++finished; });
                EXPECT_TRUE(PumpUntil([&] { return finished == 1; }));
                Manager().UnloadSound(c.path);
                continue;
            }
            EXPECT_TRUE(Logged("Load sound " + c.path + " fail!"));
            EXPECT_TRUE(Logged(std::string(mixer::kErrorTag) + ":"));

            ClearLog();
            // The asynchronous load may refuse at once with null, or return a pending sound whose
            // failure shows up in a later update. Only the second case has anything to wait for.
            auto pending = Manager().LoadSoundAsync(c.path, t.type, true);
            if (pending) {
                EXPECT_TRUE(PumpUntil([&] { return Logged("Load sound async " + c.path + " fail!"); }));
                EXPECT_EQ(pending->sound, nullptr);
                EXPECT_FALSE(pending->ready);
            }
        }
        // Also shows that the failed loads left nothing under the name: a leftover sound would be
        // returned here as an already loaded one.
        EXPECT_FALSE(Manager().LoadSound(c.path, SoundType::Samples, true)) << c.label;
    }
    // Unknown types open nothing; resource names without a resource list resolve to nothing.
    EXPECT_EQ(Manager().LoadSound(good, static_cast<SoundType>(7), true), nullptr);
    EXPECT_EQ(Manager().LoadSound("no-such-resource", SoundType::Samples), nullptr);
}

TEST_F(AudioTest, AsyncLoadBecomesReadyInUpdate) {
    const std::string path = Tone("tone.wav", 0.5, 440, 2);
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.label);
        auto sound = Manager().LoadSoundAsync(path, t.type, true);
        ASSERT_NE(sound, nullptr);
        // Holds however fast the loader is, because ready changes only during an update and none
        // has run yet.
        EXPECT_FALSE(sound->ready);
        // Asking again during the load joins the pending one instead of opening the file twice.
        EXPECT_EQ(Manager().LoadSoundAsync(path, t.type, true), sound);
        ASSERT_TRUE(PumpUntil([&] { return sound->ready; }));
        // Counts frames, not single samples: 0.5 s at 44100 Hz is 22050, although two channels
        // hold twice as many values.
        EXPECT_EQ(sound->samples, 22050u);
        EXPECT_EQ(sound->channels, 2);
        Manager().UnloadSound(path);
    }
}

TEST_F(AudioTest, PlayWithAStartPosition) {
    const std::string path = Tone("tone.wav", 1.0);
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.label);
        auto sound = Manager().LoadSound(path, t.type, true);
        ASSERT_NE(sound, nullptr);
        Manager().PlaySound(path, GroupName::Gaming, {}, 22050);
        // The start position is visible before the first update; one update then moves it to 22050
        // + 441 = 22491.
        EXPECT_EQ(sound->GetTimeSamples(), 22050u);
        Pump(1);
        EXPECT_EQ(sound->GetTimeSamples(), 22050u + kFramesPerUpdate);
        ClearLog();
        // The tone has 44100 frames. The first play is still running at 22491, so the 0 read below
        // shows that the position follows the latest play.
        Manager().PlaySound(path, GroupName::Gaming, {}, 50000);  // past the end: logged, plays from 0
        EXPECT_TRUE(Logged(mixer::ErrorString(mixer::Result::ErrInvalidParam)));
        EXPECT_EQ(sound->GetTimeSamples(), 0u);
        Manager().UnloadSound(path);
    }
}

TEST_F(AudioTest, PlayWithAPositionWhileStillOpening) {
    const std::string path = Tone("tone.wav", 2.0);
    int finished = 0;
    // The start fails while the sound opens; the waiter must end cleanly either way.
    auto sound = Manager().LoadSoundAsync(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    Manager().PlaySound(path, GroupName::Effect, [&] { ++finished; }, 1000);
    Pump(1);
    // Two seconds would take 200 updates to play, so a callback after a single one can only come
    // from the failed start.
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(PumpUntil([&] { return sound->ready; }));
    // Released while another waiter may still poll.
    auto other = Manager().LoadSoundAsync(Tone("other.wav", 2.0), SoundType::Stream, true);
    ASSERT_NE(other, nullptr);
    Manager().PlaySound(other->name, GroupName::Effect, {}, 1000);
    Manager().Release();
    // Releasing the manager while a load is pending must empty this sound too; the pointer held
    // here keeps only the object itself.
    EXPECT_EQ(other->sound, nullptr);
    Start(mixer::OutputType::NoSoundNrt, "");
}

TEST_F(AudioTest, GroupsAndRegisteredSystemsFollowPauseAndResume) {
    // Volume, mute and pause of a group, and their failure values for a group that does not exist.
    Manager().SetGroupVolume(GroupName::Gaming, 0.25f);
    EXPECT_FLOAT_EQ(Manager().GetGroupVolume(GroupName::Gaming), 0.25f);
    Manager().SetGroupMute(GroupName::Gaming, true);
    EXPECT_TRUE(Manager().GetGroupMute(GroupName::Gaming));
    // A group that does not exist reads as volume 0 and not paused, so these values alone do not
    // prove that a group is there.
    EXPECT_EQ(Manager().GetGroupVolume(GroupName::Num), 0.0f);
    EXPECT_FALSE(Manager().GetGroupPaused(static_cast<GroupName>(-3)));

    const std::string path = Tone("tone.wav", 1.0);
    auto sound = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    sound->Play(GroupName::Gaming);
    Manager().SetGroupPaused(GroupName::Gaming, true);
    EXPECT_TRUE(Manager().GetGroupPaused(GroupName::Gaming));
    Pump(3);
    // Updates go on while the group is paused, but its channel must not advance.
    EXPECT_EQ(sound->GetTimeSamples(), 0u);
    Manager().SetGroupPaused(GroupName::Gaming, false);

    // A second owner's system: pause reaches it as well as the main one.
    mixer::System* other = nullptr;
    ASSERT_EQ(mixer::System::Create(&other), mixer::Result::Ok);
    other->SetOutput(mixer::OutputType::NoSoundNrt);
    ASSERT_EQ(other->Init(8), mixer::Result::Ok);
    // The same block size as the main system, so both positions can be compared in the same unit.
    other->SetUpdateFrames(kFramesPerUpdate);
    mixer::Sound* raw = nullptr;
    ASSERT_EQ(other->CreateSound(path, mixer::mode::CreateSample, nullptr, &raw), mixer::Result::Ok);
    mixer::Channel channel;
    ASSERT_EQ(other->PlaySound(raw, nullptr, false, &channel), mixer::Result::Ok);
    Manager().AddSystem(other);
    // Added twice on purpose: the single RemoveSystem below must be enough to detach it.
    Manager().AddSystem(other);

    Manager().SystemPause();
    Pump(2);
    // Pump does not drive this system, so it needs its own update to show whether the pause holds
    // it.
    other->Update();
    // Starts at a value other than the expected 0, so that a failed query cannot pass.
    uint32_t pos = 1;
    channel.GetPosition(pos, mixer::TimeUnit::Pcm);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(sound->GetTimeSamples(), 0u);
    Manager().SystemResume();
    Pump(2);
    other->Update();
    channel.GetPosition(pos, mixer::TimeUnit::Pcm);
    EXPECT_EQ(pos, kFramesPerUpdate);
    EXPECT_EQ(sound->GetTimeSamples(), 2 * kFramesPerUpdate);
    Manager().RemoveSystem(other);
    Manager().SystemPause();
    other->Update();
    channel.GetPosition(pos, mixer::TimeUnit::Pcm);
    // No longer registered, the system ignores the pause and moves on by a second block.
    EXPECT_EQ(pos, 2 * kFramesPerUpdate);
    Manager().SystemResume();
    // Released by its owner, and only after its removal, so that the manager does not keep a
    // pointer to a system that is gone.
    other->Release();
}

}  // namespace
}  // namespace audiotest
