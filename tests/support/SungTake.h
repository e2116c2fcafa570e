#pragma once
// Sung takes made to order: a voice of a few harmonics that sings a list of song notes, with
// vibrato, white noise at a set signal-to-noise ratio, a transposition and a tempo, and the true
// pitch of every sample beside it, for the pitch and judgement tests, the benchmarks and the
// demo's bundled take.
//
// Times of song notes are in units of noteSeconds seconds of audio (0.5 s: the judgement's record
// time). The take starts with leadSeconds of silence; note n is sung from
// lead + tempo * (n.start - first.start) * noteSeconds to the same with n.end, at n.level +
// transpose semitones (60 = middle C), and nothing sounds between notes but the noise.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct SongNote {
    double start = 0;
    double end = 0;
    double level = 0;  // MIDI note number
};

struct TakeOptions {
    int rate = 22050;
    double noteSeconds = 0.5;
    double tempo = 1.0;           // sung durations over the song's
    double transpose = 0;         // semitones
    double vibratoCents = 0;      // depth, either way
    double vibratoHz = 5.5;
    double snrDb = 200;           // noise below the voice's mean power; 200: none to speak of
    double leadSeconds = 0.5;
    double tailSeconds = 0.5;
    double amplitude = 0.4;       // peak of the voice, 0..1
    double clickSeconds = -1;     // a click of 16 samples there; below 0: none
    uint32_t seed = 1;
};

struct Take {
    int rate = 0;
    std::vector<int16_t> samples;
    std::vector<float> truth;  // MIDI pitch sounding at each sample; 0 where nothing is sung
};

Take SingTake(const std::vector<SongNote>& notes, const TakeOptions& options);
// Noise alone, of the given peak-to-RMS: for takes that hold no voice at all.
Take NoiseTake(int rate, double seconds, double rms, uint32_t seed);

// Floats in -1..1 as the room converts recorded samples (s / 32767).
std::vector<float> ToFloats(const std::vector<int16_t>& samples);

// A song's notes as the judge command reads them: [{"start": s, "end": e, "level": l}, ...].
std::string NotesJson(const std::vector<SongNote>& notes);

}  // namespace testsupport
