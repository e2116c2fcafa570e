/*
 * Exercises Base::Sound on real tone files: addressing the channels of one sound, seeking, copying
 * sample data, changing the speed and calling a sound after Dispose. Each test writes a file with
 * Tone, loads it through Manager().LoadSound and starts channels with Play. At normal speed
 * Pump(1) moves a running channel on by kFramesPerUpdate, so positions can be checked as frame
 * counts. Failures are read from the fixture's log, so ClearLog has to come before the call under
 * test, or an older message could satisfy the check.
 */
#include <cstring>
#include <vector>

#include "AudioTestSupport.h"

using Base::GroupName;
using Base::SoundType;

namespace audiotest {
namespace {

TEST_F(AudioTest, ChannelIndexesAddressOldestAndNewest) {
    const std::string path = Tone("tone.wav", 1.0);
    auto sound = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetTime(), 0.0f);
    EXPECT_FALSE(sound->GetIsPlaying());
    // With no channel yet, this seek has nothing to act on. It is not kept for later either: the
    // channels started below count from frame 0.
    sound->SetTime(0.5f);
    for (int i = 0; i < 3; ++i) {
        sound->Play(GroupName::Effect);
        Pump(1);
    }
    // Each Play is followed by one update, so the first channel has run for three updates, the
    // second for two and the last for one. Index 0 is the oldest; -1 and an index past the end,
    // such as 7, both fall back to the newest.
    ASSERT_EQ(sound->playingchannles.size(), 3u);
    EXPECT_EQ(sound->GetTimeSamples(0), 3 * kFramesPerUpdate);
    EXPECT_EQ(sound->GetTimeSamples(1), 2 * kFramesPerUpdate);
    EXPECT_EQ(sound->GetTimeSamples(-1), kFramesPerUpdate);
    EXPECT_EQ(sound->GetTimeSamples(7), kFramesPerUpdate);
    EXPECT_TRUE(sound->GetIsPlaying(1));

    sound->SetPaused(true, 0);
    sound->SetMute(true, -1);
    EXPECT_TRUE(sound->GetPaused(0));
    EXPECT_FALSE(sound->GetPaused(1));
    // The mute was set through -1, so it must show on index 2, the newest of the three channels.
    EXPECT_TRUE(sound->GetMute(2));
    Pump(1);
    // Channel 0 was paused at three updates, and the Pump above must not move it.
    EXPECT_EQ(sound->GetTimeSamples(0), 3 * kFramesPerUpdate);

    sound->Stop(1);
    EXPECT_FALSE(sound->GetIsPlaying(1));
    ClearLog();
    sound->SetTime(0.2f, 1);  // a stopped channel: nothing happens, nothing is logged
    EXPECT_EQ(sound->GetTimeSamples(1), 0u);
    EXPECT_EQ(LogCount(), 0u);
    sound->SetPaused(false, 1);  // operations on a stopped channel are logged
    EXPECT_TRUE(Logged(mixer::ErrorString(mixer::Result::ErrInvalidHandle)));
    Pump(1);
    // Stop leaves the channel in the list, so the other indexes stay put until the next update
    // removes it. That is why index 1 could still be addressed above.
    EXPECT_EQ(sound->playingchannles.size(), 2u);
}

TEST_F(AudioTest, SeekingInEveryUnit) {
    const std::string path = Tone("tone.wav", 1.0);
    for (SoundType type : {SoundType::Samples, SoundType::Stream, SoundType::Compressed}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto sound = Manager().LoadSound(path, type, true);
        ASSERT_NE(sound, nullptr);
        sound->Play(GroupName::Background);
        sound->SetTime(0.5f);
        // The file holds 44100 frames for its one second, so 0.5 s is frame 22050.
        EXPECT_EQ(sound->GetTimeSamples(), 22050u);
        EXPECT_NEAR(sound->GetPlayScale(), 0.5f, 1e-4f);
        sound->SetPlayScale(0.25f);
        EXPECT_NEAR(sound->GetPlayScale(), 0.25f, 1e-4f);
        sound->SetTimeSamples(30000);
        Pump(1);
        EXPECT_EQ(sound->GetTimeSamples(), 30000u + kFramesPerUpdate);

        struct Bad {
            const char* label;
            void (*seek)(Base::Sound&);
            const char* message;
        };
        // Each seek here must be refused. Frame 44100 is one past the last valid frame, 44099.
        // Positions beyond the end bring the mixer's own result text, while a negative time and
        // NaN are reported as an invalid position.
        const Bad bad[] = {
            {"past the end", [](Base::Sound& s) { s.SetTimeSamples(44100); }, mixer::ErrorString(mixer::Result::ErrInvalidParam)},
            {"time past the end", [](Base::Sound& s) { s.SetTime(5.0f); }, mixer::ErrorString(mixer::Result::ErrInvalidParam)},
            {"huge time", [](Base::Sound& s) { s.SetTime(1e30f); }, mixer::ErrorString(mixer::Result::ErrInvalidParam)},
            {"negative time", [](Base::Sound& s) { s.SetTime(-1.0f); }, "invalid position"},
            {"not a number", [](Base::Sound& s) { s.SetPlayScale(std::nanf("")); }, "invalid position"},
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.label);
            ClearLog();
            b.seek(*sound);
            EXPECT_TRUE(Logged(b.message));
            // A refused seek leaves the channel where the last good one and its update had put it.
            EXPECT_EQ(sound->GetTimeSamples(), 30000u + kFramesPerUpdate);
        }
        // The next pass loads the same path with another type, so this one is unloaded first.
        Manager().UnloadSound(path);
    }
}

TEST_F(AudioTest, GetDataMatchesTheFileInOneOrTwoPieces) {
    const std::string path = Tone("stereo.wav", 0.1, 440, 2);  // 4410 frames
    const std::vector<int16_t> expected = ToneSamples(0.1, 440, 2);
    // A frame is two 16-bit samples, 4 bytes. The offset into expected counts samples, hence frame
    // * 2, while the buffer size counts bytes.
    const auto bytesOf = [&](size_t frame, size_t frames) {
        std::vector<uint8_t> out(frames * 4);
        std::memcpy(out.data(), expected.data() + frame * 2, out.size());
        return out;
    };
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        auto sound = Manager().LoadSound(path, SoundType::Samples, true, loop);
        ASSERT_NE(sound, nullptr);
        std::vector<uint8_t> data(400 * 4);
        ASSERT_EQ(sound->GetData(data, 100, 400), 1600u);
        EXPECT_EQ(data, bytesOf(100, 400));

        // A range past the end: a looping sound wraps into a second piece, a one-shot is cut.
        std::fill(data.begin(), data.end(), 0);
        // Ten frames are left from 4400 on. A one-shot gives 10 * 4 = 40 bytes; a loop adds frames
        // 0 to 19 and gives 30 * 4 = 120.
        const uint32_t got = sound->GetData(data, 4410 - 10, 30);
        if (loop) {
            ASSERT_EQ(got, 120u);
            std::vector<uint8_t> want = bytesOf(4400, 10);
            const auto head = bytesOf(0, 20);
            want.insert(want.end(), head.begin(), head.end());
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 120), want);
        } else {
            ASSERT_EQ(got, 40u);
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 40), bytesOf(4400, 10));
        }
        // Starting exactly at the end gives nothing, even for a looping sound: only a range that
        // begins inside the data wraps.
        EXPECT_EQ(sound->GetData(data, 4410, 10), 0u);
        ClearLog();
        EXPECT_EQ(sound->GetData(std::span<uint8_t>(data.data(), 8), 0, 10), 0u);  // too small to hold 10 frames
        EXPECT_TRUE(Logged("GetData"));
        Manager().UnloadSound(path);
    }
    // Streams have no sample data in memory: logged, nothing copied.
    auto stream = Manager().LoadSound(path, SoundType::Stream, true);
    ASSERT_NE(stream, nullptr);
    // 64 bytes are just enough for 16 stereo frames, so the refusal below cannot come from the
    // buffer size.
    std::vector<uint8_t> data(64);
    ClearLog();
    EXPECT_EQ(stream->GetData(data, 0, 16), 0u);
    EXPECT_TRUE(Logged(mixer::ErrorString(mixer::Result::ErrUnsupported)));
}

TEST_F(AudioTest, SpeedUpAndDownChangeTheRate) {
    const std::string path = Tone("tone.wav", 1.0);
    auto sound = Manager().LoadSound(path, SoundType::Stream, true);
    ASSERT_NE(sound, nullptr);
    ClearLog();
    sound->MusicSpeedUp();  // no channel yet: an error, not a crash
    EXPECT_TRUE(Logged("no playing channel"));
    sound->Play(GroupName::Background);
    // Each step doubles or halves the current rate, so the order matters: 2, 4, 2, 1, then 0.5
    // times normal speed.
    const struct {
        void (Base::Sound::*change)();
        uint32_t framesPerUpdate;
    } steps[] = {{&Base::Sound::MusicSpeedUp, 2 * kFramesPerUpdate},
                 {&Base::Sound::MusicSpeedUp, 4 * kFramesPerUpdate},
                 {&Base::Sound::MusicSpeedDown, 2 * kFramesPerUpdate},
                 {&Base::Sound::MusicSpeedDown, kFramesPerUpdate},
                 {&Base::Sound::MusicSpeedDown, kFramesPerUpdate / 2}};
    for (const auto& step : steps) {
        (sound.get()->*step.change)();
        // Read after the change, so that the difference covers just the one update at the new
        // rate. The tolerance of one frame allows for rounding.
        const uint32_t before = sound->GetTimeSamples();
        Pump(1);
        EXPECT_NEAR(static_cast<double>(sound->GetTimeSamples() - before), step.framesPerUpdate, 1.0);
    }
}

TEST_F(AudioTest, ReleasedSoundsAnswerSafely) {
    const std::string path = Tone("tone.wav", 1.0);
    auto sound = Manager().LoadSound(path, SoundType::Samples, true);
    ASSERT_NE(sound, nullptr);
    int finished = 0;
    sound->Play(GroupName::Effect, [&] { ++finished; });
    sound->Dispose();
    EXPECT_EQ(sound->sound, nullptr);
    EXPECT_FALSE(sound->ready);
    ClearLog();
    std::vector<uint8_t> data(64);
    EXPECT_EQ(sound->GetData(data, 0, 16), 0u);
    EXPECT_TRUE(Logged(mixer::ErrorString(mixer::Result::ErrInvalidHandle)));
    EXPECT_EQ(sound->GetTime(), 0.0f);
    EXPECT_FALSE(sound->GetIsPlaying());
    // From here on the calls must do no more than return. Play and Init must not bring the sound
    // back, and a second Dispose must be harmless.
    sound->SetTime(0.1f);
    sound->Stop();
    sound->MusicSpeedDown();
    sound->Play(GroupName::Effect);
    sound->Init();
    sound->Dispose();
    Pump(1);
    // The callback of the channel cut off by Dispose runs once, and the later Stop and Dispose do
    // not run it again.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(sound->playingchannles.empty());
}

}  // namespace
}  // namespace audiotest
