/*
 * Adds reverb to interleaved stereo samples in place. SetParameter stores a clamped value and has
 * Rebuild turn the whole parameter set into the coefficients, delays and gains that Process reads.
 * Process writes the mono sum into a pre-delay line, takes the early part from four taps on it,
 * and feeds a later tap through each side's combs and all-passes. The class has no lock, so
 * SetParameter, Process and Reset must not overlap on one object.
 */
#include "platform/mixer/Reverb.h"

#include <algorithm>
#include <cmath>

namespace mixer {
namespace {

struct Range {
    float min, max, def;
};
// Rows are min, max and default, looked up by parameter index, so their order must match the
// kReverb constants.
constexpr Range kRanges[kReverbParamCount] = {
    {100, 20000, 1500}, {0, 300, 20}, {0, 100, 40},   {20, 20000, 5000}, {10, 100, 50},
    {0, 100, 100},      {0, 100, 100}, {20, 1000, 250}, {-36, 12, 0},     {20, 20000, 20000},
    {0, 100, 50},       {-80, 20, -6}, {-80, 20, 0},
};
// Comb and all-pass lengths at 44.1 kHz (mutually prime, so the echoes do not pile up).
constexpr int kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpasses[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kPi = 3.14159265358979f;

// At -80 dB and below the gain is exactly 0, so the lowest level is silence; -6 dB gives about
// 0.5.
float DbToGain(float db) { return db <= -80.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

// One-pole low-pass coefficient a (y = (1-a)x + a*y') whose gain at w is m (0 < m <= 1).
float OnePoleForGain(float m, float w) {
    // With m at 1 the quadratic below loses its leading term and the root would divide by zero.
    if (m >= 0.9999f) return 0.0f;
    const float c = std::cos(w), m2 = m * m;
    const float qa = m2 - 1, qb = 2 - 2 * m2 * c, qc = m2 - 1;
    const float disc = std::max(0.0f, qb * qb - 4 * qa * qc);
    // The two roots are reciprocals; since qa is negative, this sign picks the one below 1, which
    // keeps the filter stable.
    const float root = (-qb + std::sqrt(disc)) / (2 * qa);
    return std::clamp(root, 0.0f, 0.99f);
}

}  // namespace

float Reverb::DefaultParameter(int index) { return kRanges[index].def; }

Reverb::Reverb(int sampleRate) : rate_(sampleRate) {
    for (int i = 0; i < kReverbParamCount; ++i) params_[static_cast<size_t>(i)] = kRanges[i].def;
    const float scale = static_cast<float>(rate_) / 44100.0f;
    for (int i = 0; i < 8; ++i) {
        const auto len = static_cast<size_t>(std::lround(kCombs[i] * scale));
        combs_[static_cast<size_t>(i)].buf.assign(len, 0.0f);
        // The longer right side makes the two sides differ although both get the same mono input.
        // At 48 kHz the first comb has 1215 samples on the left and 1240 on the right.
        combs_[static_cast<size_t>(i + 8)].buf.assign(len + static_cast<size_t>(kStereoSpread * scale), 0.0f);
    }
    for (int i = 0; i < 4; ++i) {
        const auto len = static_cast<size_t>(std::lround(kAllpasses[i] * scale));
        allpasses_[static_cast<size_t>(i)].buf.assign(len, 0.0f);
        allpasses_[static_cast<size_t>(i + 4)].buf.assign(len + static_cast<size_t>(kStereoSpread * scale), 0.0f);
    }
    // Taps reach back by at most the early plus the late delay, 300 + 100 ms, and must stay inside
    // this line. Raising those ranges means raising 0.41 too.
    predelay_.buf.assign(static_cast<size_t>(rate_ * 0.41) + 1, 0.0f);
    Rebuild();
}

float Reverb::SetParameter(int index, float value) {
    const Range& r = kRanges[index];
    // NaN would pass through clamp and then circulate in the feedback lines for good, so
    // non-finite values take the default. The index is not checked.
    const float v = std::isfinite(value) ? std::clamp(value, r.min, r.max) : r.def;
    params_[static_cast<size_t>(index)] = v;
    Rebuild();
    return v;
}

void Reverb::Rebuild() {
    const float rate = static_cast<float>(rate_);
    const float decay = params_[kReverbDecayTime] / 1000.0f;
    const float hfRatio = params_[kReverbHFDecayRatio] / 100.0f;
    // Density shortens the loops (fewer, sparser modes at low density).
    const float densityScale = 0.5f + 0.5f * params_[kReverbDensity] / 100.0f;
    const float hfW = 2 * kPi * std::min(params_[kReverbHFReference], rate * 0.45f) / rate;
    for (size_t i = 0; i < combs_.size(); ++i) {
        const float loop = static_cast<float>(combs_[i].buf.size()) * densityScale / rate;
        // Gain per loop for a 60 dB fall in `decay` seconds; the damping takes the extra HF loss.
        const float g = std::pow(10.0f, -3.0f * loop / decay);
        const float gHf = std::pow(10.0f, -3.0f * loop / (decay * hfRatio));
        // At 44.1 kHz and full density the first comb's loop lasts 25.3 ms, so a 1.5 s decay gives
        // g = 0.89. The cap takes over there for decays above about 8.7 s.
        combFeedback_[i] = std::min(g, 0.98f);
        // One damping coefficient, worked out for the first comb, serves all 16.
        if (i == 0) damp_ = OnePoleForGain(gHf / g, hfW);
    }
    allpassGain_ = 0.25f + 0.45f * params_[kReverbDiffusion] / 100.0f;
    const float early = params_[kReverbEarlyDelay] / 1000.0f * rate;
    const float late = params_[kReverbLateDelay] / 1000.0f * rate;
    const float tapFractions[4] = {0.0f, 0.31f, 0.57f, 0.83f};
    for (int t = 0; t < 4; ++t) earlyTaps_[t] = static_cast<int>(early + tapFractions[t] * late);
    lateOffset_ = static_cast<int>(early + late);
    const float shelfW = 2 * kPi * params_[kReverbLowShelfFrequency] / rate;
    shelfA_ = std::exp(-shelfW);
    shelfGain_ = DbToGain(params_[kReverbLowShelfGain]);
    const float cutW = 2 * kPi * std::min(params_[kReverbHighCut], rate * 0.49f) / rate;
    cutA_ = std::exp(-cutW);
    wet_ = DbToGain(params_[kReverbWetLevel]);
    dry_ = DbToGain(params_[kReverbDryLevel]);
    mix_ = params_[kReverbEarlyLateMix] / 100.0f;
}

void Reverb::Process(float* stereo, int frames) {
    const size_t preLen = predelay_.buf.size();
    const float densityScale = 0.5f + 0.5f * params_[kReverbDensity] / 100.0f;
    for (int n = 0; n < frames; ++n) {
        float& l = stereo[2 * n];
        float& r = stereo[2 * n + 1];
        const float in = 0.5f * (l + r);
        predelay_.buf[predelay_.at] = in;
        // Adding preLen first keeps the unsigned subtraction from wrapping. A delay of 0 reads the
        // sample just written, so the position may advance only after the last tap.
        auto tap = [&](int delay) { return predelay_.buf[(predelay_.at + preLen - static_cast<size_t>(delay)) % preLen]; };
        const float early = 0.6f * tap(earlyTaps_[0]) + 0.4f * tap(earlyTaps_[1]) + 0.3f * tap(earlyTaps_[2]) +
                            0.2f * tap(earlyTaps_[3]);
        const float lateIn = tap(lateOffset_) * 0.1f;
        if (++predelay_.at == preLen) predelay_.at = 0;
        float side[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            float acc = 0;
            for (int c = 0; c < 8; ++c) {
                const size_t i = static_cast<size_t>(s * 8 + c);
                Line& line = combs_[i];
                // Density uses only the front part of each line.
                const size_t len = std::max<size_t>(1, static_cast<size_t>(static_cast<float>(line.buf.size()) * densityScale));
                // Lowering the density can leave the position beyond the shortened loop. The scale
                // must match the one in Rebuild, or the feedback gain would no longer fit the loop
                // time.
                if (line.at >= len) line.at = 0;
                const float out = line.buf[line.at];
                combStore_[i] = out * (1 - damp_) + combStore_[i] * damp_;
                line.buf[line.at] = lateIn + combStore_[i] * combFeedback_[i];
                if (++line.at >= len) line.at = 0;
                acc += out;
            }
            for (int a = 0; a < 4; ++a) {
                Line& ap = allpasses_[static_cast<size_t>(s * 4 + a)];
                const float buffered = ap.buf[ap.at];
                const float out = buffered - acc * allpassGain_;
                ap.buf[ap.at] = acc + buffered * allpassGain_;
                if (++ap.at == ap.buf.size()) ap.at = 0;
                acc = out;
            }
            float wet = early * (1 - mix_) + acc * mix_;
            // Low shelf: split off the lows with a one-pole and scale them.
            shelfState_[s] = wet * (1 - shelfA_) + shelfState_[s] * shelfA_;
            wet += shelfState_[s] * (shelfGain_ - 1);
            cutState_[s] = wet * (1 - cutA_) + cutState_[s] * cutA_;
            side[s] = cutState_[s];
        }
        l = l * dry_ + side[0] * wet_;
        r = r * dry_ + side[1] * wet_;
    }
}

void Reverb::Reset() {
    // The positions can stay where they are, because a silent line reads the same from any index.
    std::fill(predelay_.buf.begin(), predelay_.buf.end(), 0.0f);
    for (auto& c : combs_) std::fill(c.buf.begin(), c.buf.end(), 0.0f);
    for (auto& a : allpasses_) std::fill(a.buf.begin(), a.buf.end(), 0.0f);
    combStore_.fill(0);
    shelfState_[0] = shelfState_[1] = cutState_[0] = cutState_[1] = 0;
}

}  // namespace mixer
