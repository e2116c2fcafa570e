// The device layer's short-effect player on the WAV-writing output: what is played is read back
// from the written file, so volumes and endings are checked where they are heard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "LaunchTestSupport.h"
#include "launch/natives/DeviceAudioCenter.h"
#include "platform/engine/assets/ZipArchive.h"
#include "platform/mixer/WavFile.h"

namespace {

namespace fs = std::filesystem;
using launchtest::kError;
using mixer::Result;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr int kRate = 44100;  // the mixer's output rate, so one sound frame is one output frame
constexpr uint32_t kStep = 1000;
constexpr int kSoundFrames = 2500;
constexpr int16_t kLevel = 16000;

class AudioCenterTest : public launchtest::LaunchTest {
protected:
    void TearDown() override {
        engine::Application::SetPackagePath("");
        LaunchTest::TearDown();
    }

    natives::AudioCenterOutput Output() const {
        return {mixer::OutputType::WavWriter, (temp / "out.wav").string(), kStep};
    }

    // A constant-level mono WAV: any sample heard is this sound at the play's volume.
    std::string Effect(const std::string& name, int frames = kSoundFrames) {
        const std::string path = (temp / name).string();
        EXPECT_TRUE(mixer::WriteWav16(path, kRate, 1, std::vector<int16_t>(static_cast<size_t>(frames), kLevel)));
        return path;
    }

    // The left channel of what the center wrote (the output is closed first).
    std::vector<float> Rendered(natives::AudioCenter& center) {
        center.Release();
        mixer::WavData wav;
        EXPECT_EQ(mixer::ReadWav((temp / "out.wav").string(), wav), Result::Ok);
        std::vector<float> left;
        for (size_t i = 0; i < wav.samples.size(); i += 2) left.push_back(wav.samples[i]);
        return left;
    }

    static float Peak(const std::vector<float>& samples, size_t from, size_t to) {
        float peak = 0;
        for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::abs(samples[i]));
        return peak;
    }

    size_t Errors(std::string_view part) {
        Frame();  // device-layer log lines reach the host's log on a coming frame
        return Logged(kError, part).size();
    }
};

TEST_F(AudioCenterTest, PlaysOnceAtItsVolumeAndEnds) {
    natives::AudioCenter center(10, Output());
    const int id = center.LoadSound(Effect("hit.wav"));
    ASSERT_GT(id, 0);

    mixer::Channel loud = center.PlaySound(id, 1.f);
    ASSERT_TRUE(loud.HasHandle());
    uint32_t position = 0;
    center.Update();
    ASSERT_EQ(loud.GetPosition(position, mixer::TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(position, kStep);
    center.Update();
    ASSERT_EQ(loud.GetPosition(position, mixer::TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(position, 2 * kStep);
    center.Update();  // past the end: a one-shot ends instead of starting over
    bool playing = true;
    EXPECT_EQ(loud.IsPlaying(playing), Result::ErrInvalidHandle);
    EXPECT_FALSE(playing);

    mixer::Channel quiet = center.PlaySound(id, 0.5f);
    ASSERT_TRUE(quiet.HasHandle());
    float volume = 0;
    ASSERT_EQ(quiet.GetVolume(volume), Result::Ok);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    for (int i = 0; i < 3; ++i) center.Update();

    const std::vector<float> out = Rendered(center);
    ASSERT_EQ(out.size(), 6 * kStep);
    const float first = Peak(out, 0, kSoundFrames);
    EXPECT_GT(first, 0.2f);
    EXPECT_EQ(Peak(out, kSoundFrames + 10, 3 * kStep), 0.f);  // silent after the end, no repeat
    EXPECT_NEAR(Peak(out, 3 * kStep, 3 * kStep + kSoundFrames) / first, 0.5f, 0.02f);
    EXPECT_EQ(Peak(out, 3 * kStep + kSoundFrames + 10, out.size()), 0.f);
    EXPECT_EQ(Errors(""), 0u);
}

TEST_F(AudioCenterTest, VolumeIsClampedToTheUnitRange) {
    natives::AudioCenter center(10, Output());
    const int id = center.LoadSound(Effect("hit.wav"));
    ASSERT_GT(id, 0);
    const struct {
        float given, used;
    } cases[] = {{0.25f, 0.25f}, {-1.f, 0.f}, {3.f, 1.f}, {std::numeric_limits<float>::quiet_NaN(), 0.f}};
    for (const auto& c : cases) {
        mixer::Channel channel = center.PlaySound(id, c.given);
        float volume = -1;
        ASSERT_EQ(channel.GetVolume(volume), Result::Ok) << c.given;
        EXPECT_FLOAT_EQ(volume, c.used) << c.given;
    }
}

TEST_F(AudioCenterTest, MorePlaysThanStreamsTakeOverTheOldest) {
    natives::AudioCenter center(2, Output());
    const int id = center.LoadSound(Effect("hit.wav"));
    const mixer::Channel first = center.PlaySound(id, 1.f);
    const mixer::Channel second = center.PlaySound(id, 1.f);
    const mixer::Channel third = center.PlaySound(id, 1.f);
    bool playing = false;
    EXPECT_EQ(first.IsPlaying(playing), Result::ErrChannelStolen);
    EXPECT_EQ(second.IsPlaying(playing), Result::Ok);
    EXPECT_EQ(third.IsPlaying(playing), Result::Ok);

    EXPECT_EQ(natives::AudioCenter(0).maxStreams(), 1);
    EXPECT_EQ(natives::AudioCenter(10).maxStreams(), 10);
    EXPECT_EQ(Errors("out of range"), 1u);
}

TEST_F(AudioCenterTest, UnloadStopsItsPlaysAndItsIdIsNeverReused) {
    natives::AudioCenter center(10, Output());
    const int a = center.LoadSound(Effect("a.wav"));
    ASSERT_GT(a, 0);
    const mixer::Channel channel = center.PlaySound(a, 1.f);
    center.Update();
    center.UnloadSound(a);
    bool playing = true;
    EXPECT_NE(channel.IsPlaying(playing), Result::Ok);
    EXPECT_FALSE(playing);
    EXPECT_EQ(center.loadedCount(), 0u);

    const int b = center.LoadSound(Effect("b.wav"));
    EXPECT_GT(b, a);
    for (const int unknown : {a, 0, -1, b + 100}) {
        EXPECT_FALSE(center.PlaySound(unknown, 1.f).HasHandle()) << unknown;
        center.UnloadSound(unknown);
    }
    EXPECT_EQ(Errors("PlaySound: no sound with id"), 4u);
    EXPECT_EQ(Errors("UnloadSound: no sound with id"), 4u);
    EXPECT_TRUE(center.PlaySound(b, 1.f).HasHandle());  // the other sound is untouched

    // After a release everything is gone; the next load starts a new mixer and ids go on.
    center.Release();
    EXPECT_EQ(center.loadedCount(), 0u);
    EXPECT_FALSE(center.PlaySound(b, 1.f).HasHandle());
    const int c = center.LoadSound(Effect("c.wav"));
    EXPECT_GT(c, b);
    EXPECT_TRUE(center.PlaySound(c, 1.f).HasHandle());
}

TEST_F(AudioCenterTest, BadFilesLoadNothingAndAreLogged) {
    const std::string good = Effect("good.wav");
    const std::string bytes = ReadFile(good);
    WriteFile(temp / "noise.wav", std::string(4000, '\x5a'));
    WriteFile(temp / "cut.wav", bytes.substr(0, bytes.size() / 2));
    WriteFile(temp / "empty.wav", "");
    fs::create_directories(temp / "folder.wav");

    natives::AudioCenter center(10, Output());
    for (const std::string& path : {std::string(), (temp / "missing.wav").string(), (temp / "noise.wav").string(),
                                   (temp / "cut.wav").string(), (temp / "empty.wav").string(),
                                   (temp / "folder.wav").string()}) {
        ClearLog();
        EXPECT_EQ(center.LoadSound(path), 0) << path;
        EXPECT_EQ(Errors("LoadSound"), 1u) << path;
    }
    EXPECT_EQ(center.loadedCount(), 0u);
    EXPECT_GT(center.LoadSound(good), 0);  // failures leave the center working
}

TEST_F(AudioCenterTest, OnTheRealTimeOutputThePlayEndsOnItsOwn) {
    natives::AudioCenter center(10, {mixer::OutputType::NoSound, "", 0});
    const int id = center.LoadSound(Effect("hit.wav"));
    ASSERT_GT(id, 0);
    const mixer::Channel channel = center.PlaySound(id, 1.f);
    ASSERT_TRUE(channel.HasHandle());
    // The mixer's thread plays it without Update; the deadline only stops a hung run.
    bool playing = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (channel.IsPlaying(playing) == Result::Ok && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(playing);
    center.UnloadSound(id);
    EXPECT_EQ(Errors(""), 0u);
}

TEST_F(AudioCenterTest, AMixerThatCannotStartLoadsNothing) {
    natives::AudioCenter center(10, {mixer::OutputType::WavWriter, (temp / "no/such/folder/out.wav").string(), kStep});
    EXPECT_EQ(center.LoadSound(Effect("hit.wav")), 0);
    EXPECT_EQ(Errors("cannot start the mixer"), 1u);
    center.Update();  // nothing to mix, nothing to crash
}

TEST_F(AudioCenterTest, AssetSoundsComeFromThePackage) {
    const std::string wav = ReadFile(Effect("hit.wav"));
    std::string error;
    const auto zip = engine::ZipArchive::Write(
        {{"assets/sfx/hit.wav", {wav.begin(), wav.end()}}, {"assets/sfx/bad.wav", {'R', 'I', 'F', 'F', 1, 2, 3}}},
        &error);
    ASSERT_FALSE(zip.empty()) << error;
    WriteFile(temp / "game.zpk", std::string(zip.begin(), zip.end()));

    natives::AudioCenter center(10, Output());
    EXPECT_EQ(center.LoadAssetSound("sfx/hit.wav"), 0);  // no package open yet
    EXPECT_EQ(Errors("no package is open"), 1u);

    engine::Application::SetPackagePath((temp / "game.zpk").string());
    const auto leftovers = [] {
        size_t count = 0;
        std::error_code ec;
        for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec))
            count += it->path().filename().string().rfind("zorv-effect-", 0) == 0;
        return count;
    };
    const size_t before = leftovers();
    const int id = center.LoadAssetSound("sfx/hit.wav");
    ASSERT_GT(id, 0);
    mixer::Channel channel = center.PlaySound(id, 1.f);
    center.Update();
    uint32_t position = 0;
    ASSERT_EQ(channel.GetPosition(position, mixer::TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(position, kStep);

    for (const std::string name : {"sfx/missing.wav", "sfx/bad.wav", "../game.zpk", ""}) {
        ClearLog();
        EXPECT_EQ(center.LoadAssetSound(name), 0) << name;
        EXPECT_EQ(Errors("LoadAssetSound"), 1u) << name;
    }
    EXPECT_EQ(leftovers(), before);  // temporary copies are removed, also after a failed decode
    EXPECT_EQ(center.loadedCount(), 1u);
}

}  // namespace
