// Decoding a 3-minute stereo MP3 to PCM through a Sound opened as a sample (the sound manager's
// whole-file decode), against the ffmpeg command line decoding the same file to raw PCM. The MP3
// is made here with libavcodec's MP3 encoder; without that encoder or the ffmpeg program the
// benchmark says so instead of giving a figure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Bench.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "support/AudioEncoder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;

// A chord that moves every second, so that the encoder has real work; false when the encoder is
// missing or a step fails.
bool EncodeMp3(const std::string& path) {
    return testsupport::EncodeAudio(path, "libmp3lame", "mp3", kRate * kSeconds, 192000, [](int frame, int c) {
        const double t = static_cast<double>(frame) / kRate;
        const double root = 220.0 * std::pow(2.0, static_cast<int>(t) % 12 / 12.0);
        return static_cast<float>(0.3 * std::sin(2 * M_PI * root * (c ? 1.5 : 1.0) * t) +
                                  0.15 * std::sin(2 * M_PI * root * 2.0 * t));
    });
}

bool HaveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

}  // namespace

ZORV_BENCH(sound_decode_mp3) {
    const std::string name = "Sound decode, 3 min MP3 as sample";
    const std::string path = (std::filesystem::temp_directory_path() / "zorv_sound_decode_bench.mp3").string();
    if (!EncodeMp3(path)) {
        bench::Note(name, "no MP3 encoder in this libavcodec: nothing to decode");
        return;
    }
    Base::SoundManager& manager = Base::SoundManager::Instance();
    manager.Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
    uint32_t samples = 0;
    bool loaded = true;
    const double ours = bench::TimePerCall(
        [&] {
            std::shared_ptr<Base::Sound> sound = manager.LoadSound(path, Base::SoundType::Samples, true);
            if (!sound) {
                loaded = false;
                return;
            }
            samples = sound->samples;
            manager.UnloadSound(path);
        },
        0.0, 3);
    manager.Release();
    if (!loaded || samples < static_cast<uint32_t>(kRate) * (kSeconds - 1)) {
        bench::Note(name, "the sound did not decode to its length (" + std::to_string(samples) + " frames)");
    } else if (!HaveFfmpeg()) {
        bench::Note(name, std::to_string(ours) + " s per decode; the ffmpeg program is missing, no anchor");
    } else {
        const std::string command = "ffmpeg -v quiet -i '" + path + "' -f s16le - > /dev/null";
        bool ran = true;
        const double anchor = bench::TimePerCall([&] { ran = std::system(command.c_str()) == 0 && ran; }, 0.0, 3);
        if (ran) bench::Report(name, ours, "ffmpeg command line to s16le", anchor, "s", bench::Kind::Cost);
        else bench::Note(name, std::to_string(ours) + " s per decode; the ffmpeg command failed");
    }
    std::filesystem::remove(path);
}
