#pragma once
// Shared by the audio tests: a sound manager on the silent non-real-time output (441 frames, 10 ms,
// per Update), tones written as WAV files, and the log lines captured while a test runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "platform/mixer/WavFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace audiotest {

inline constexpr int kRate = 44100;
inline constexpr uint32_t kFramesPerUpdate = 441;

inline std::vector<int16_t> ToneSamples(double seconds, double hz, int channels, int rate = kRate) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate) + c));
    return out;
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override { Start(mixer::OutputType::NoSoundNrt, ""); }
    void TearDown() override { Manager().Release(); }

    static Base::SoundManager& Manager() { return Base::SoundManager::Instance(); }
    void Start(mixer::OutputType output, const std::string& file, uint32_t frames = kFramesPerUpdate) {
        Manager().Init(Base::SoundOutputOptions{output, file, frames});
    }

    std::string Tone(const std::string& name, double seconds, double hz = 440, int channels = 1) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(mixer::WriteWav16(path, kRate, channels, ToneSamples(seconds, hz, channels)));
        return path;
    }
    std::string File(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    static void Pump(int updates) {
        for (int i = 0; i < updates; ++i) Manager().Update();
    }
    // Updates until `done` holds; bounded so that a fault shows as a failure, not a hang.
    static bool PumpUntil(const std::function<bool()>& done) {
        return done() || testsupport::WaitUntil(done, [] { Manager().Update(); });
    }

    bool Logged(const std::string& part) const { return log_.Has(part); }
    void ClearLog() { log_.Clear(); }
    size_t LogCount() const { return log_.Count(); }

    testsupport::TempDir dir_;

private:
    testsupport::LogCapture log_;
};

}  // namespace audiotest
