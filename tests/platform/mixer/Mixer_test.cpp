// The mixer on its non-real-time WAV output: positions, ends, loops, locking, effects, groups,
// channel stealing, non-blocking opens, bad files and the recording file driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "platform/engine/core/Clock.h"
#include "platform/mixer/ChannelGroup.h"
#include "platform/mixer/Dsp.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "platform/mixer/WavFile.h"

using namespace mixer;

namespace {

// The tones are written at this rate, and the tests on the Rig count on one mixed frame using up
// one frame of such a file.
constexpr int kRate = 44100;

// Gives interleaved 16-bit samples with the same value in every channel. The default amplitude
// peaks at about 16384, which reads back as 0.5.
std::vector<int16_t> Sine(double hz, int frames, int channels = 1, double amp = 0.5) {
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(static_cast<int16_t>(std::lrint(amp * 32767 * std::sin(2 * M_PI * hz * i / kRate))));
    return s;
}

// Dominant frequency of samples[from, from+n) between lo and hi Hz, by a plain DFT.
double DominantHz(const std::vector<float>& mono, size_t from, size_t n, double lo, double hi) {
    // Tries only the whole DFT bins in the range and returns the centre of the strongest, so the
    // result is a multiple of kRate / n. With n = 8192 the bins are about 5.4 Hz apart, and 200 to
    // 2000 Hz means bins 37 to 371. The caller must make sure that from + n does not pass the end
    // of mono.
    double best = 0, bestHz = 0;
    for (size_t k = static_cast<size_t>(lo * n / kRate); k <= static_cast<size_t>(hi * n / kRate); ++k) {
        std::complex<double> acc = 0;
        for (size_t i = 0; i < n; ++i) acc += static_cast<double>(mono[from + i]) * std::polar(1.0, -2 * M_PI * k * i / n);
        if (std::abs(acc) > best) {
            best = std::abs(acc);
            bestHz = static_cast<double>(k) * kRate / n;
        }
    }
    return bestHz;
}

// A system that writes its mix to a WAV file in a temporary directory. A test creates sounds and
// plays them, calls Mix for a known number of frames, and calls Rendered last, since that gives up
// the system.
struct Rig {
    testsupport::TempDir dir;
    System* system = nullptr;
    std::string out;
    Rig() {
        out = (dir / "out.wav").string();
        // These are EXPECT checks because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(System::Create(&system), Result::Ok);
        EXPECT_EQ(system->SetOutput(OutputType::WavWriter), Result::Ok);
        EXPECT_EQ(system->SetOutputFile(out), Result::Ok);
        EXPECT_EQ(system->Init(32), Result::Ok);
        // Each Update now mixes exactly 1000 frames whatever the clock says, so Mix(10) means
        // 10000 frames in the tests below.
        system->SetUpdateFrames(1000);
    }
    ~Rig() {
        // The pointer is null when Rendered or the test itself has already released the system.
        // This body runs before dir is destroyed, so the output is closed while its directory is
        // still there.
        if (system) system->Release();
    }
    std::string Tone(const std::string& name, double hz, int frames, int channels = 1) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(WriteWav16(path, kRate, channels, Sine(hz, frames, channels)));
        return path;
    }
    void Mix(int updates) {
        // A failed ASSERT here leaves only Mix; the calling test goes on.
        for (int i = 0; i < updates; ++i) ASSERT_EQ(system->Update(), Result::Ok);
    }
    // Closes the output and reads back what was mixed, as mono (left channel).
    std::vector<float> Rendered() {
        // The release has to come before the read, because it closes the WAV file. Clearing the
        // pointer keeps the destructor from releasing the system a second time. Sounds, groups and
        // units of this system must not be used afterwards.
        system->Release();
        system = nullptr;
        WavData w;
        EXPECT_EQ(ReadWav(out, w), Result::Ok);
        std::vector<float> mono;
        // The output is interleaved stereo, so every second sample belongs to the left channel.
        for (size_t i = 0; i < w.samples.size(); i += 2) mono.push_back(w.samples[i]);
        return mono;
    }
};

size_t LastAudible(const std::vector<float>& s, float threshold = 1e-3f) {
    // Testing before the decrement lets the unsigned index reach 0 without wrapping and skips the
    // loop for an empty vector. A result of 0 can mean silence as well as a sound in the first
    // sample only.
    for (size_t i = s.size(); i-- > 0;)
        if (std::fabs(s[i]) > threshold) return i;
    return 0;
}

}  // namespace

TEST(Mixer, VersionAndErrorTexts) {
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    uint32_t version = 0;
    EXPECT_EQ(system->GetVersion(version), Result::Ok);
    EXPECT_EQ(version, 0x00020001u);
    EXPECT_STREQ(ErrorString(Result::Ok), "No errors.");
    // Walks the numeric values from 1 up to ErrInternal, so a code placed after ErrInternal would
    // not be checked. None of them may share the success text.
    for (int r = 1; r <= static_cast<int>(Result::ErrInternal); ++r)
        EXPECT_STRNE(ErrorString(static_cast<Result>(r)), ErrorString(Result::Ok)) << r;
    system->Release();
}

TEST(Mixer, CodecsAreKeptInPriorityOrderBeforeInit) {
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    // Lambdas without captures convert to the plain function pointers that the description holds.
    auto open = [](CodecState*, Mode) { return Result::ErrFormat; };
    auto read = [](CodecState*, void*, uint32_t, uint32_t*) { return Result::ErrFileBad; };
    CodecDescription aac{"aac", 1, open, nullptr, read, nullptr};
    CodecDescription pcm{"pcm", 1, open, nullptr, read, nullptr};
    // Has neither an open nor a read function, which RegisterCodec must refuse.
    CodecDescription broken{"broken", 1, nullptr, nullptr, nullptr, nullptr};
    uint32_t h1 = 0, h2 = 0;
    EXPECT_EQ(system->RegisterCodec(&aac, &h1, 10001), Result::Ok);
    EXPECT_EQ(system->RegisterCodec(&pcm, &h2, 10000), Result::Ok);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(system->RegisterCodec(&broken, nullptr, 1), Result::ErrInvalidParam);
    EXPECT_EQ(system->RegisterCodec(nullptr, nullptr, 1), Result::ErrInvalidParam);
    int count = 0;
    EXPECT_EQ(system->GetNumCodecs(count), Result::Ok);
    // The two refused registrations must not have been counted.
    EXPECT_EQ(count, 2);
    const CodecDescription* first = nullptr;
    uint32_t priority = 0;
    EXPECT_EQ(system->GetCodec(0, first, priority), Result::Ok);
    // The codec registered second comes first, because 10000 is lower than 10001: the lower number
    // is tried earlier.
    EXPECT_STREQ(first->name, "pcm");
    EXPECT_EQ(priority, 10000u);
    ASSERT_EQ(system->SetOutput(OutputType::NoSoundNrt), Result::Ok);
    ASSERT_EQ(system->Init(32), Result::Ok);
    // After Init the codec list is closed, and a second Init is refused with the same result.
    EXPECT_EQ(system->RegisterCodec(&pcm, nullptr, 5), Result::ErrInitialized);
    EXPECT_EQ(system->Init(32), Result::ErrInitialized);
    system->Release();
}

TEST(Mixer, UpdateMixesTheElapsedEngineTime) {
    engine::Clock& clock = engine::Clock::Instance();
    // The clock is shared by the whole process. Manual mode lets the test decide how much time
    // passes, and it is switched back at the end so that later tests see running time.
    clock.SetManual(true);
    Rig rig;
    // Replaces the fixed 1000 frames set by the Rig; with 0, Update takes its frame count from the
    // clock.
    rig.system->SetUpdateFrames(0);
    Sound* sound = nullptr;
    ASSERT_EQ(rig.system->CreateSound(rig.Tone("t.wav", 440, kRate), mode::CreateSample, nullptr, &sound), Result::Ok);
    Channel ch;
    ASSERT_EQ(rig.system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
    rig.Mix(1);  // the first step only starts the count
    uint32_t pos = 1;
    // Three steps of 1/3 s: the fractions carry over, so nothing is lost or doubled.
    for (int i = 0; i < 3; ++i) {
        // A third of a second is 14700 frames, but 1.0 / 3.0 is not exact in binary, so a step may
        // come out a frame short. Hence the tolerance of one frame on the total of 44100.
        clock.Advance(1.0 / 3.0);
        rig.Mix(1);
    }
    EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
    EXPECT_NEAR(static_cast<double>(pos), kRate, 1.0);
    // Suspended time is not mixed later.
    ASSERT_EQ(rig.system->MixerSuspend(), Result::Ok);
    clock.Advance(0.2);
    // Update still has to return Ok while suspended; it just mixes nothing.
    rig.Mix(1);
    ASSERT_EQ(rig.system->MixerResume(), Result::Ok);
    // The first update after the resume is where the 0.2 s, or 8820 frames, would show up if they
    // had been saved. The position must be exactly the one from before.
    rig.Mix(1);
    uint32_t after = 0;
    EXPECT_EQ(ch.GetPosition(after, TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(after, pos);
    clock.SetManual(false);
}

// A sound opened from bytes in memory (a packaged file) needs no file: every open mode plays it.
TEST(Mixer, SoundsOpenFromMemoryInEveryMode) {
    const Mode modes[] = {mode::CreateSample, mode::CreateStream, mode::CreateCompressed,
                          mode::CreateStream | mode::NonBlocking};
    for (Mode m : modes) {
        SCOPED_TRACE(m);
        Rig rig;
        const std::string path = rig.Tone("packaged.wav", 440, kRate);
        CreateSoundInfo info;
        const std::string bytes = testsupport::ReadFile(path);
        // The sound gets the complete WAV file, header included, as shared bytes.
        info.memory = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
        // The file is gone before the open, so the sound can only come from the bytes in memory.
        std::filesystem::remove(path);
        Sound* sound = nullptr;
        ASSERT_EQ(rig.system->CreateSound("package!packaged.wav", m | mode::OpenMemory, &info, &sound), Result::Ok);
        info.memory.reset();  // the sound keeps what it needs
        // One loop serves blocking and non-blocking modes. It polls up to 2000 times with a
        // millisecond between, and a sound still loading after that fails the assert on Ready.
        OpenState state = OpenState::Loading;
        for (int i = 0; i < 2000 && state == OpenState::Loading; ++i) {
            ASSERT_EQ(sound->GetOpenState(state), Result::Ok);
            if (state == OpenState::Loading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(state, OpenState::Ready);
        uint32_t len = 0;
        EXPECT_EQ(sound->GetLength(len, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(len, static_cast<uint32_t>(kRate));
        Channel ch;
        ASSERT_EQ(rig.system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
        // 20000 frames, enough for the window below, which ends at 2000 + 8192 = 10192.
        rig.Mix(20);
        const std::vector<float> mono = rig.Rendered();
        // The bin nearest to 440 Hz is number 82, at about 441.4 Hz, so the tolerance must be
        // wider than the rounding to bins.
        EXPECT_NEAR(DominantHz(mono, 2000, 8192, 200, 2000), 440.0, 10.0);
    }
    Rig rig;
    Sound* sound = nullptr;
    CreateSoundInfo empty;
    // Memory mode without any bytes is refused both ways: with no info at all, and with an info
    // whose memory was never set.
    EXPECT_EQ(rig.system->CreateSound("nothing", mode::CreateSample | mode::OpenMemory, nullptr, &sound),
              Result::ErrInvalidParam);
    EXPECT_EQ(rig.system->CreateSound("nothing", mode::CreateSample | mode::OpenMemory, &empty, &sound),
              Result::ErrInvalidParam);
}

TEST(Mixer, PositionsFollowMixedFramesForEveryOpenMode) {
    const Mode modes[] = {mode::CreateSample, mode::CreateStream, mode::CreateCompressed, mode::CreateStream | mode::AccurateTime};
    for (Mode m : modes) {
        SCOPED_TRACE(m);
        Rig rig;
        Sound* sound = nullptr;
        ASSERT_EQ(rig.system->CreateSound(rig.Tone("a.wav", 440, kRate), m, nullptr, &sound), Result::Ok);
        uint32_t len = 0;
        EXPECT_EQ(sound->GetLength(len, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(len, static_cast<uint32_t>(kRate));
        EXPECT_EQ(sound->GetLength(len, TimeUnit::Ms), Result::Ok);
        EXPECT_EQ(len, 1000u);
        Channel ch;
        ASSERT_EQ(rig.system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
        rig.Mix(10);
        uint32_t pos = 0;
        EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(pos, 10000u);
        EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Ms), Result::Ok);
        // 10000 frames are 226.76 ms, and the conversion cuts off the fraction.
        EXPECT_EQ(pos, 226u);
        // Doubling the frequency doubles the advance; a seek moves it exactly.
        EXPECT_EQ(ch.SetFrequency(2.0f * kRate), Result::Ok);
        // 1000 output frames at twice the file's rate use up 2000 source frames, taking the
        // position from 10000 to 12000.
        rig.Mix(1);
        EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(pos, 12000u);
        EXPECT_EQ(ch.SetPosition(500, TimeUnit::Ms), Result::Ok);
        // Read without an update in between, so the seek must take effect at once: 500 ms is frame
        // 22050.
        EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(pos, 22050u);
        // The sound lasts 1000 ms, and a position past its end is refused rather than clamped.
        EXPECT_EQ(ch.SetPosition(2000, TimeUnit::Ms), Result::ErrInvalidParam);
    }
}

TEST(Mixer, OneShotEndsAndLoopWraps) {
    Rig rig;
    const std::string path = rig.Tone("short.wav", 440, 4410);
    Sound* once = nullptr;
    Sound* loop = nullptr;
    ASSERT_EQ(rig.system->CreateSound(path, mode::CreateSample | mode::LoopOff, nullptr, &once), Result::Ok);
    ASSERT_EQ(rig.system->CreateSound(path, mode::CreateSample | mode::LoopNormal, nullptr, &loop), Result::Ok);
    Channel a, b;
    ASSERT_EQ(rig.system->PlaySound(once, nullptr, false, &a), Result::Ok);
    ASSERT_EQ(rig.system->PlaySound(loop, nullptr, false, &b), Result::Ok);
    // 5000 frames are more than the 4410 of the file, so the one-shot sound runs out and the
    // looping one starts again.
    rig.Mix(5);
    bool playing = true;
    // The handle of a channel that has ended is no longer valid, but the flag is still written:
    // playing was set to true above and must now be false.
    EXPECT_EQ(a.IsPlaying(playing), Result::ErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(b.IsPlaying(playing), Result::Ok);
    EXPECT_TRUE(playing);
    uint32_t pos = 0;
    EXPECT_EQ(b.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
    // 590 frames into the second pass, so the wrap keeps the remainder instead of restarting at 0.
    EXPECT_EQ(pos, 5000u - 4410u);
    EXPECT_EQ(b.Stop(), Result::Ok);
    EXPECT_EQ(b.GetPosition(pos, TimeUnit::Pcm), Result::ErrInvalidHandle);
    // Stopping gives up the handle, so a second Stop reports it as invalid.
    EXPECT_EQ(b.Stop(), Result::ErrInvalidHandle);
}

TEST(Mixer, LockReturnsTwoPiecesWhenTheRangeWraps) {
    Rig rig;
    CreateSoundInfo info;
    // Counted in bytes, as are the offsets and lengths given to Lock: 1000 bytes hold 500 mono
    // 16-bit frames.
    info.length = 1000;
    info.channels = 1;
    info.defaultFrequency = 8000;
    Sound* user = nullptr;
    ASSERT_EQ(rig.system->CreateSound("", mode::OpenUser | mode::LoopNormal, &info, &user), Result::Ok);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // 400 bytes from offset 800 run past the end at 1000. The first piece covers bytes 800 to 999
    // and the second goes on with bytes 0 to 199.
    ASSERT_EQ(user->Lock(800, 400, &p1, &p2, &l1, &l2), Result::Ok);
    EXPECT_EQ(l1, 200u);
    EXPECT_EQ(l2, 200u);
    std::memset(p1, 0x11, l1);
    std::memset(p2, 0x22, l2);
    ASSERT_EQ(user->Unlock(p1, p2, l1, l2), Result::Ok);
    // The full range from offset 0 does not wrap, so it comes back as one piece and the second
    // length is 0.
    ASSERT_EQ(user->Lock(0, 1000, &p1, &p2, &l1, &l2), Result::Ok);
    const auto* bytes = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(l1, 1000u);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[199], 0x22);
    // The byte just after the second piece is still zero: a new buffer starts silent, and the
    // write of 200 bytes did not run over.
    EXPECT_EQ(bytes[200], 0);
    EXPECT_EQ(bytes[800], 0x11);
    EXPECT_EQ(bytes[999], 0x11);
    ASSERT_EQ(user->Unlock(p1, p2, l1, l2), Result::Ok);
    uint32_t len = 0;
    EXPECT_EQ(user->GetLength(len, TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(len, 500u);
}

TEST(Mixer, PitchShifterRatioTwoMovesA440ToneTo880) {
    Rig rig;
    Sound* tone = nullptr;
    ASSERT_EQ(rig.system->CreateSound(rig.Tone("tone.wav", 440, kRate), mode::CreateSample, nullptr, &tone), Result::Ok);
    ChannelGroup* voice = nullptr;
    Dsp* pitch = nullptr;
    ASSERT_EQ(rig.system->CreateChannelGroup("SingVoice", &voice), Result::Ok);
    ASSERT_EQ(rig.system->CreateDspByType(DspType::PitchShift, &pitch), Result::Ok);
    // The shifter sits on the group, so it only hears channels played into that group; the tone is
    // played into it below.
    ASSERT_EQ(voice->AddDsp(ChannelGroup::kHead, pitch), Result::Ok);
    ASSERT_EQ(pitch->SetParameterFloat(kPitchShiftRatio, 2.0f), Result::Ok);
    // The channel is not needed afterwards, and a null pointer for it is accepted.
    ASSERT_EQ(rig.system->PlaySound(tone, voice, false, nullptr), Result::Ok);
    // 44000 frames, just short of the tone's 44100, so the tone sounds for the whole mix.
    rig.Mix(44);
    const std::vector<float> out = rig.Rendered();
    ASSERT_GE(out.size(), 44000u);
    const size_t n = 8192;
    // The window covers frames 20000 to 28191, well away from the start and end of the tone. The
    // search range includes 440 Hz too, so an unshifted tone would be found and fail the check.
    const double hz = DominantHz(out, 20000, n, 200, 2000);
    // The tolerance is one bin, about 5.4 Hz. 880 Hz falls between bins 163 and 164, at about
    // 877.5 and 882.9 Hz, and either passes.
    EXPECT_NEAR(hz, 880.0, static_cast<double>(kRate) / n);
}

TEST(Mixer, ReverbLengthensTheTailAndBypassLeavesItDry) {
    // The case without reverb has to stay first, since it sets dryEnd for the comparison in the
    // second. The last case has the unit in the chain but bypassed, and must end like the dry one.
    struct Case {
        bool reverb;
        bool bypass;
        bool longer;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    size_t dryEnd = 0;
    for (const Case& c : cases) {
        // Names the cases 0, 2 and 3.
        SCOPED_TRACE(c.reverb * 2 + c.bypass);
        Rig rig;
        Sound* burst = nullptr;
        ASSERT_EQ(rig.system->CreateSound(rig.Tone("burst.wav", 440, 4410), mode::CreateSample, nullptr, &burst), Result::Ok);
        ChannelGroup* group = nullptr;
        ASSERT_EQ(rig.system->CreateChannelGroup("voice", &group), Result::Ok);
        if (c.reverb) {
            Dsp* reverb = nullptr;
            ASSERT_EQ(rig.system->CreateDspByType(DspType::Reverb, &reverb), Result::Ok);
            ASSERT_EQ(group->AddDsp(ChannelGroup::kHead, reverb), Result::Ok);
            EXPECT_EQ(reverb->SetParameterFloat(kReverbDecayTime, 2000), Result::Ok);
            // The count is one past the last valid parameter index.
            EXPECT_EQ(reverb->SetParameterFloat(kReverbParamCount, 1), Result::ErrInvalidParam);
            EXPECT_EQ(reverb->SetBypass(c.bypass), Result::Ok);
        }
        ASSERT_EQ(rig.system->PlaySound(burst, group, false, nullptr), Result::Ok);
        // 40000 frames: 4410 of tone, and the rest leaves room for the tail.
        rig.Mix(40);
        // Rendered releases the system, so each case needs a Rig of its own.
        const size_t end = LastAudible(rig.Rendered());
        if (!c.reverb) dryEnd = end;
        // The burst is 44 whole cycles in 4410 frames, so its last audible sample lies within a
        // few frames of 4410. With reverb, sound must last at least 10000 frames longer, about
        // 0.23 s.
        if (c.longer) EXPECT_GT(end, dryEnd + 10000);
        else EXPECT_NEAR(static_cast<double>(end), 4410.0, 10.0);
    }
}

TEST(Mixer, GroupVolumeMuteAndPause) {
    struct Case {
        const char* name;
        float volume;
        bool mute;
        bool pause;
        float peak;      // expected peak of the mixed tone (amplitude 0.5)
        uint32_t advance;
    } cases[] = {
        {"plain", 1.0f, false, false, 0.5f, 5000},
        {"half", 0.5f, false, false, 0.25f, 5000},
        {"muted", 1.0f, true, false, 0.0f, 5000},
        {"paused", 1.0f, false, true, 0.0f, 0},
    };
    // Mute and pause both give silence but differ in position: a muted group's channel still
    // advances by the 5000 mixed frames, a paused one stays at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Sound* tone = nullptr;
        ASSERT_EQ(rig.system->CreateSound(rig.Tone("t.wav", 440, kRate), mode::CreateSample, nullptr, &tone), Result::Ok);
        ChannelGroup* group = nullptr;
        ASSERT_EQ(rig.system->CreateChannelGroup("g", &group), Result::Ok);
        EXPECT_EQ(group->SetVolume(c.volume), Result::Ok);
        EXPECT_EQ(group->SetMute(c.mute), Result::Ok);
        EXPECT_EQ(group->SetPaused(c.pause), Result::Ok);
        // Starts as the opposite of the expected value, so a GetMute that writes nothing fails.
        bool flag = !c.mute;
        EXPECT_EQ(group->GetMute(flag), Result::Ok);
        EXPECT_EQ(flag, c.mute);
        Channel ch;
        ASSERT_EQ(rig.system->PlaySound(tone, group, false, &ch), Result::Ok);
        rig.Mix(5);
        // The position has to be read before Rendered, which releases the system the channel
        // belongs to.
        uint32_t pos = 0;
        EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(pos, c.advance);
        const std::vector<float> out = rig.Rendered();
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        // The plain case expects the tone's own 0.5 on the left channel, so a mono sound played at
        // its defaults must reach it without being attenuated.
        EXPECT_NEAR(peak, c.peak, 0.01f);
    }
}

TEST(Mixer, TheOldestChannelIsStolenWhenAllAreBusy) {
    Rig rig;
    Sound* tone = nullptr;
    ASSERT_EQ(rig.system->CreateSound(rig.Tone("t.wav", 440, kRate), mode::CreateSample, nullptr, &tone), Result::Ok);
    // One more than the 32 channels the Rig asks for in Init, so the last PlaySound has to take a
    // channel that is in use.
    std::vector<Channel> channels(33);
    for (auto& ch : channels) ASSERT_EQ(rig.system->PlaySound(tone, nullptr, false, &ch), Result::Ok);
    int playing = 0;
    EXPECT_EQ(rig.system->GetChannelsPlaying(playing), Result::Ok);
    EXPECT_EQ(playing, 32);
    bool isPlaying = true;
    // The first handle lost its channel to the 33rd sound. It reports this with its own result,
    // unlike the ErrInvalidHandle of a handle that never had a channel. The second and the last
    // handle must still be playing.
    EXPECT_EQ(channels[0].IsPlaying(isPlaying), Result::ErrChannelStolen);
    EXPECT_FALSE(isPlaying);
    EXPECT_EQ(channels[1].IsPlaying(isPlaying), Result::Ok);
    EXPECT_EQ(channels[32].IsPlaying(isPlaying), Result::Ok);
    EXPECT_EQ(Channel{}.IsPlaying(isPlaying), Result::ErrInvalidHandle);
    // Handles stay safe after their system is gone.
    rig.system->Release();
    // Cleared so that the Rig's destructor does not release the system again.
    rig.system = nullptr;
    EXPECT_EQ(channels[5].IsPlaying(isPlaying), Result::ErrInvalidHandle);
}

TEST(Mixer, NonBlockingOpensMoveFromLoadingToReadyAndStreamsToPlaying) {
    Rig rig;
    // Five seconds of stereo give the loader some work, so the Loading state can often be seen.
    // The test does not depend on it: a sound that is Ready at the first poll passes too.
    const std::string path = rig.Tone("long.wav", 440, kRate * 5, 2);
    for (Mode m : {mode::CreateSample, mode::CreateStream}) {
        SCOPED_TRACE(m);
        Sound* sound = nullptr;
        ASSERT_EQ(rig.system->CreateSound(path, m | mode::NonBlocking, nullptr, &sound), Result::Ok);
        // Starts as Error, so the assert on Ready only passes if GetOpenState has written the
        // state.
        OpenState state = OpenState::Error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            ASSERT_EQ(sound->GetOpenState(state), Result::Ok);
            // When the deadline passes the loop ends with the state still Loading, and the assert
            // after it fails instead of the test hanging.
            if (state != OpenState::Loading || std::chrono::steady_clock::now() > deadline) break;
            // The loader may finish between the two calls; a length is only
            // given once the state has left Loading.
            uint32_t len = 0;
            const Result lengthResult = sound->GetLength(len, TimeUnit::Pcm);
            if (lengthResult == Result::Ok) {
                ASSERT_EQ(sound->GetOpenState(state), Result::Ok);
                EXPECT_NE(state, OpenState::Loading);
            } else {
                EXPECT_EQ(lengthResult, Result::ErrNotReady);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(state, OpenState::Ready);
        Channel ch;
        ASSERT_EQ(rig.system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
        EXPECT_EQ(sound->GetOpenState(state), Result::Ok);
        // Only a stream shows that it is being played; a sample stays Ready. m does not contain
        // NonBlocking, which was added only in the call, so the comparison holds.
        EXPECT_EQ(state, m == mode::CreateStream ? OpenState::Playing : OpenState::Ready);
        EXPECT_EQ(ch.Stop(), Result::Ok);
        EXPECT_EQ(sound->GetOpenState(state), Result::Ok);
        // Stopping the channel must bring the stream back to Ready at once, with no update in
        // between.
        EXPECT_EQ(state, OpenState::Ready);
        EXPECT_EQ(sound->Release(), Result::Ok);
    }
}

TEST(Mixer, BadFilesGiveAnErrorWithText) {
    testsupport::TempDir dir;
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    ASSERT_EQ(system->SetOutput(OutputType::NoSoundNrt), Result::Ok);
    ASSERT_EQ(system->Init(32), Result::Ok);
    const std::string good = (dir / "good.wav").string();
    ASSERT_TRUE(WriteWav16(good, kRate, 1, Sine(440, 4410)));
    const std::string wav = testsupport::ReadFile(good);
    std::string noise(4096, '\0');
    // Computed from the index, so the corrupt file has the same bytes in every run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Where create is false the file is never written, which separates a missing file from an
    // empty one. The truncated data case keeps a complete header that promises more samples than
    // the file holds, and this must be refused rather than played short.
    struct Case {
        const char* name;
        std::string bytes;
        bool create;
    } cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"truncated header", wav.substr(0, 30), true},
        {"truncated data", wav.substr(0, wav.size() / 2), true},
        {"corrupt", "RIFF" + noise, true},
        {"unknown", std::string(2000, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        if (c.create) testsupport::WriteFile(path, c.bytes);
        for (Mode m : {mode::CreateSample, mode::CreateStream, mode::CreateCompressed}) {
            // A failed open must leave this null, so a caller can never pick up a half-made sound.
            Sound* sound = nullptr;
            const Result r = system->CreateSound(path, m, nullptr, &sound);
            EXPECT_NE(r, Result::Ok) << m;
            EXPECT_EQ(sound, nullptr);
            // Only checks that there is some text, not what it says.
            EXPECT_GT(std::strlen(ErrorString(r)), 5u);
        }
        // A non-blocking open returns Ok and a sound even for a missing file. The failure shows up
        // later as the Error state, with the reason in the second argument of GetOpenState.
        Sound* later = nullptr;
        ASSERT_EQ(system->CreateSound(path, mode::CreateSample | mode::NonBlocking, nullptr, &later), Result::Ok);
        OpenState state = OpenState::Loading;
        Result why = Result::Ok;
        for (int i = 0; i < 20000 && state == OpenState::Loading; ++i) {
            later->GetOpenState(state, &why);
            if (state == OpenState::Loading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(state, OpenState::Error);
        EXPECT_NE(why, Result::Ok);
        // A sound whose open failed cannot be played, but it still exists and has to be released.
        EXPECT_NE(system->PlaySound(later, nullptr, false, nullptr), Result::Ok);
        later->Release();
    }
    system->Release();
}

TEST(Mixer, FileRecordDriverFeedsTheLoopingBufferInRealTime) {
    testsupport::TempDir dir;
    const std::string mic = (dir / "mic.wav").string();
    // 3200 frames, or 0.2 s at 16 kHz. All samples have the same value, so the check on the buffer
    // does not depend on which pass through it wrote them.
    ASSERT_TRUE(WriteWav16(mic, 16000, 1, std::vector<int16_t>(16000 / 5, 1000)));
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    ASSERT_EQ(system->SetOutput(OutputType::NoSound), Result::Ok);
    ASSERT_EQ(system->Init(32), Result::Ok);
    int drivers = -1;
    // With no source set there is no driver; the file source set below counts as one.
    ASSERT_EQ(system->SetRecordSource(RecordSource::None()), Result::Ok);
    EXPECT_EQ(system->GetRecordNumDrivers(drivers), Result::Ok);
    EXPECT_EQ(drivers, 0);
    RecordSource file;
    ASSERT_EQ(RecordSource::FromFile(mic, 0, RecordFileEnd::Disconnect, file), Result::Ok);
    ASSERT_EQ(system->SetRecordSource(file), Result::Ok);
    EXPECT_EQ(system->GetRecordNumDrivers(drivers), Result::Ok);
    EXPECT_EQ(drivers, 1);
    std::string name;
    int rate = 0, channels = 0;
    ASSERT_EQ(system->GetRecordDriverInfo(0, name, rate, channels), Result::Ok);
    // The driver takes its rate and channel count from the file, and the recording buffer is then
    // made to match.
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);
    CreateSoundInfo info;
    info.length = 1000 * 2;  // 1000 frames: the 3200-frame file wraps it
    info.channels = 1;
    info.defaultFrequency = rate;
    Sound* buffer = nullptr;
    ASSERT_EQ(system->CreateSound("", mode::OpenUser | mode::LoopNormal, &info, &buffer), Result::Ok);
    ASSERT_EQ(system->RecordStart(0, buffer, true), Result::Ok);
    uint32_t pos = 0;
    Result r = Result::Ok;
    // Polls until the position call stops returning Ok, which happens once the file has run out.
    // 5000 rounds are far more than its 0.2 s, and if they are used up r is still Ok and the check
    // below fails.
    for (int i = 0; i < 5000 && (r = system->GetRecordPosition(0, pos)) == Result::Ok; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r, Result::ErrRecordDisconnected);
    // The buffer of 1000 frames was filled three times and then 200 frames more. The position must
    // still be the last one reached, although the call reports the disconnection.
    EXPECT_EQ(pos, 3200u % 1000u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // Four bytes are the first two samples. They are written in the first pass and again at each
    // wrap.
    ASSERT_EQ(buffer->Lock(0, 4, &p1, &p2, &l1, &l2), Result::Ok);
    EXPECT_EQ(static_cast<const int16_t*>(p1)[0], 1000);
    buffer->Unlock(p1, p2, l1, l2);
    // Stopping is still Ok after the driver has disconnected.
    EXPECT_EQ(system->RecordStop(0), Result::Ok);
    system->Release();
}

TEST(Mixer, RealTimeOutputsMixOnTheirOwnThreadAndSuspendHoldsThem) {
    // Auto takes the device where there is one, the null output otherwise: both run in real time.
    for (OutputType type : {OutputType::NoSound, OutputType::Auto}) {
        SCOPED_TRACE(static_cast<int>(type));
        testsupport::TempDir dir;
        const std::string path = (dir / "t.wav").string();
        ASSERT_TRUE(WriteWav16(path, kRate, 1, Sine(440, kRate)));
        System* system = nullptr;
        ASSERT_EQ(System::Create(&system), Result::Ok);
        ASSERT_EQ(system->SetOutput(type), Result::Ok);
        ASSERT_EQ(system->Init(32), Result::Ok);
        Sound* sound = nullptr;
        // Looping keeps the channel alive however long the waits below take.
        ASSERT_EQ(system->CreateSound(path, mode::CreateSample | mode::LoopNormal, nullptr, &sound), Result::Ok);
        Channel ch;
        ASSERT_EQ(system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
        // Keeps updating until the position differs from the given one. If the wait runs out, from
        // is returned unchanged and the caller's check fails.
        auto waitForAdvance = [&](uint32_t from) {
            uint32_t pos = from;
            testsupport::WaitUntil([&] { return pos != from; }, [&] {
                EXPECT_EQ(system->Update(), Result::Ok);
                ch.GetPosition(pos, TimeUnit::Pcm);
            });
            return pos;
        };
        const uint32_t first = waitForAdvance(0);
        EXPECT_GT(first, 0u);
        ASSERT_EQ(system->MixerSuspend(), Result::Ok);
        uint32_t held = 0, later = 0;
        // Read after the suspend, since the output thread may move the position right up to it.
        ch.GetPosition(held, TimeUnit::Pcm);
        // Several of the output's periods go by; the position moves in none of them.
        EXPECT_FALSE(testsupport::WaitUntil([&] {
            ch.GetPosition(later, TimeUnit::Pcm);
            return later != held;
        }, std::chrono::milliseconds(30)));
        EXPECT_EQ(held, later);
        ASSERT_EQ(system->MixerResume(), Result::Ok);
        // Compared for difference and not for order, because the looping sound may have wrapped to
        // a smaller position.
        EXPECT_NE(waitForAdvance(later), later);
        system->Release();
    }
}

TEST(Mixer, EffectUnitsSitInOneChainAtATime) {
    Rig rig;
    Sound* tone = nullptr;
    ASSERT_EQ(rig.system->CreateSound(rig.Tone("t.wav", 440, 2000), mode::CreateSample, nullptr, &tone), Result::Ok);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(rig.system->CreateChannelGroup("SingVoice", &group), Result::Ok);
    Dsp *pitch = nullptr, *reverb = nullptr;
    ASSERT_EQ(rig.system->CreateDspByType(DspType::PitchShift, &pitch), Result::Ok);
    ASSERT_EQ(rig.system->CreateDspByType(DspType::Reverb, &reverb), Result::Ok);
    // Both added at the head: the reverb ends up first in the chain, nearest the group's output.
    ASSERT_EQ(group->AddDsp(ChannelGroup::kHead, pitch), Result::Ok);
    ASSERT_EQ(group->AddDsp(ChannelGroup::kHead, reverb), Result::Ok);
    Dsp* head = nullptr;
    EXPECT_EQ(group->GetDsp(0, head), Result::Ok);
    EXPECT_EQ(head, reverb);
    Channel ch;
    ASSERT_EQ(rig.system->PlaySound(tone, nullptr, false, &ch), Result::Ok);
    // The shifter is still in the group's chain, so the channel may not take it until the group
    // has let it go.
    EXPECT_EQ(ch.AddDsp(0, pitch), Result::ErrDspInUse);
    EXPECT_EQ(group->RemoveDsp(pitch), Result::Ok);
    EXPECT_EQ(group->RemoveDsp(pitch), Result::ErrDspNotFound);
    EXPECT_EQ(ch.AddDsp(0, pitch), Result::Ok);
    // The channel ends and gives its unit back.
    rig.Mix(3);
    // 3000 frames are more than the tone's 2000, so the channel has ended and its handle is
    // invalid. The unit can be added to the group again on the next line, which shows that the
    // ended channel no longer holds it.
    EXPECT_EQ(ch.RemoveDsp(pitch), Result::ErrInvalidHandle);
    EXPECT_EQ(group->AddDsp(ChannelGroup::kTail, pitch), Result::Ok);
    float ratio = 0;
    EXPECT_EQ(pitch->SetParameterFloat(kPitchShiftRatio, 4.0f), Result::Ok);
    EXPECT_EQ(pitch->GetParameterFloat(kPitchShiftRatio, ratio), Result::Ok);
    // 4.0 was accepted with Ok but limited to 2.0, so a caller has to read the value back to learn
    // what is in force.
    EXPECT_EQ(ratio, 2.0f);
    // An index the unit does not have is refused, unlike a value out of range.
    EXPECT_EQ(pitch->SetParameterFloat(1, 1.0f), Result::ErrInvalidParam);
    // Releasing a unit takes it out of its chain.
    EXPECT_EQ(reverb->Release(), Result::Ok);
    int count = 0;
    EXPECT_EQ(group->GetNumDsps(count), Result::Ok);
    // Only the shifter is left, as the reverb was released without a RemoveDsp first.
    EXPECT_EQ(count, 1);
    ChannelGroup* master = nullptr;
    EXPECT_EQ(rig.system->GetMasterChannelGroup(&master), Result::Ok);
    // The master group belongs to the system and cannot be released by a caller.
    EXPECT_EQ(master->Release(), Result::ErrUnsupported);
    // A group can be released while a unit is still in its chain.
    EXPECT_EQ(group->Release(), Result::Ok);
}
