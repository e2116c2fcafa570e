// Writes the demo's microphone take and the song it is mixed over into a folder (run by the build):
//   zorv_make_take OUT_FOLDER  ->  OUT_FOLDER/take.wav, OUT_FOLDER/song.wav
//
// take.wav: 5.5 s of a sung line, 22050 Hz mono: a voice of five harmonics gliding a few
// semitones, in syllables of 0.4 s, as a microphone hears a singer. song.wav: 7 s of an
// accompaniment, 44100 Hz stereo: a chord arpeggio over a bass note.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/mixer/WavFile.h"

namespace {

std::vector<int16_t> Take(int rate, double seconds) {
    std::vector<int16_t> out;
    double phase = 0;
    for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 220.0 * std::pow(2.0, 3.0 * std::sin(2 * M_PI * 0.4 * t) / 12.0);
        phase += 2 * M_PI * f0 / rate;
        const double syllable = std::pow(std::sin(M_PI * std::fmod(t * 2.5, 1.0)), 2);
        double v = 0;
        for (int k = 1; k <= 5; ++k) v += std::sin(k * phase) / k;
        out.push_back(static_cast<int16_t>(9000 * syllable * v / 2.3));
    }
    return out;
}

std::vector<int16_t> Song(int rate, double seconds) {
    const double chords[4][3] = {{261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63},
                                 {196.00, 246.94, 293.66}};
    std::vector<int16_t> out;
    for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double* chord = chords[static_cast<int>(t / 1.75) % 4];
        const double note = chord[static_cast<int>(t * 4) % 3];
        const double envelope = std::exp(-6 * std::fmod(t * 4, 1.0));
        const double bass = 0.25 * std::sin(2 * M_PI * chord[0] / 2 * t);
        const double v = 0.35 * envelope * std::sin(2 * M_PI * note * t) + bass;
        out.push_back(static_cast<int16_t>(12000 * v));
        out.push_back(static_cast<int16_t>(12000 * (0.9 * v + 0.1 * bass)));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorv_make_take OUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !mixer::WriteWav16((out / "take.wav").string(), 22050, 1, Take(22050, 5.5)) ||
        !mixer::WriteWav16((out / "song.wav").string(), 44100, 2, Song(44100, 7.0))) {
        std::fprintf(stderr, "zorv_make_take: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
