/*
 * Synthesizes test recordings as 16-bit samples with the true pitch beside each one. SingTake
 * first draws the clean voice in doubles and fills the truth, then measures the voice's power, and
 * only then adds noise scaled to it and turns the sum into samples. A click goes over the finished
 * samples. The random generator starts from the given seed, so a take can be made again.
 */
#include "support/SungTake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace testsupport {
namespace {

constexpr int kHarmonics = 6;
constexpr double kRampSeconds = 0.015;

// Equal temperament from A4: 69 gives 440 Hz, 81 gives 880 Hz.
double HzOf(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

int16_t Clip(double v) { return static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0); }

}  // namespace

Take SingTake(const std::vector<SongNote>& notes, const TakeOptions& o) {
    Take take;
    take.rate = o.rate;
    const double first = notes.empty() ? 0 : notes.front().start;
    double last = first;
    for (const SongNote& n : notes) last = std::max(last, n.end);
    const double voiced = o.tempo * (last - first) * o.noteSeconds;
    const size_t total = static_cast<size_t>((o.leadSeconds + voiced + o.tailSeconds) * o.rate);
    std::vector<double> voice(total, 0.0);
    take.truth.assign(total, 0.0f);
    // The sum of the harmonics' weights, 1 + 1/2 + ... + 1/6 = 2.45. Dividing by it keeps the
    // voice within the amplitude.
    double norm = 0;
    for (int k = 1; k <= kHarmonics; ++k) norm += 1.0 / k;
    // Carried on from sample to sample and note to note, so that vibrato and pitch changes cause
    // no jump in the wave.
    double phase = 0;
    for (const SongNote& n : notes) {
        const double from = o.leadSeconds + o.tempo * (n.start - first) * o.noteSeconds;
        const double to = o.leadSeconds + o.tempo * (n.end - first) * o.noteSeconds;
        const size_t a = static_cast<size_t>(from * o.rate), b = std::min(total, static_cast<size_t>(to * o.rate));
        for (size_t i = a; i < b; ++i) {
            const double t = static_cast<double>(i - a) / o.rate;
            const double midi =
                n.level + o.transpose + o.vibratoCents / 100.0 * std::sin(2 * M_PI * o.vibratoHz * t);
            phase += 2 * M_PI * HzOf(midi) / o.rate;
            const double left = static_cast<double>(b - i) / o.rate;
            // Fades each note in and out over 15 ms to avoid clicks at its edges; a note under 30
            // ms never reaches full level.
            const double ramp = std::min({1.0, t / kRampSeconds, left / kRampSeconds});
            double v = 0;
            for (int k = 1; k <= kHarmonics; ++k) v += std::sin(k * phase) / k;
            voice[i] = o.amplitude * ramp * v / norm;
            take.truth[i] = static_cast<float>(midi);
        }
    }
    double power = 0;
    size_t sung = 0;
    for (size_t i = 0; i < total; ++i) {
        // Silence is left out, so long pauses do not lower the noise level.
        if (take.truth[i] == 0) continue;
        power += voice[i] * voice[i];
        ++sung;
    }
    const double rms = sung ? std::sqrt(power / static_cast<double>(sung)) : 0;
    // 20 dB gives noise at a tenth of the voice's RMS.
    const double noise = rms / std::pow(10.0, o.snrDb / 20.0);
    std::mt19937 rng(o.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    take.samples.resize(total);
    for (size_t i = 0; i < total; ++i) take.samples[i] = Clip(voice[i] + noise * gauss(rng));
    if (o.clickSeconds >= 0) {
        const size_t at = static_cast<size_t>(o.clickSeconds * o.rate);
        // Replaces voice and noise alike; the truth keeps its pitch.
        for (size_t i = at; i < at + 16 && i < total; ++i) take.samples[i] = (i - at) % 2 ? -26000 : 26000;
    }
    return take;
}

Take NoiseTake(int rate, double seconds, double rms, uint32_t seed) {
    Take take;
    take.rate = rate;
    const size_t total = static_cast<size_t>(seconds * rate);
    take.truth.assign(total, 0.0f);
    take.samples.resize(total);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    for (auto& s : take.samples) s = Clip(gauss(rng));
    return take;
}

std::vector<float> ToFloats(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
    return out;
}

std::string NotesJson(const std::vector<SongNote>& notes) {
    std::string out = "[";
    char line[160];
    for (size_t i = 0; i < notes.size(); ++i) {
        std::snprintf(line, sizeof line, "%s\n  {\"start\": %.6g, \"end\": %.6g, \"level\": %.6g}", i ? "," : "",
                      notes[i].start, notes[i].end, notes[i].level);
        out += line;
    }
    return out + "\n]\n";
}

}  // namespace testsupport
