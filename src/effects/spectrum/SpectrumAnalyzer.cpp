#include "effects/spectrum/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "effects/spectrum/FFT.h"
#include "effects/spectrum/KeyBin.h"

namespace effects {

namespace {

constexpr int kMaxBlockSize = 1 << 24;
constexpr float kMaxLevel = 100;

// 2^(k/12) for k = 0..12.
const double* Scales() {
    static const auto scales = [] {
        std::vector<double> s(13);
        for (int k = 0; k <= 12; ++k) s[static_cast<size_t>(k)] = std::pow(2.0, k / 12.0);
        return s;
    }();
    return scales.data();
}

}  // namespace

namespace {

// Four lanes at once (vector registers where the machine has them, as in the transform).
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));

// 20 log10(power) limited to 0..100: powers up to 1 (silence, and what is not a number) give 0,
// powers from 1e5 on give 100. Between them the logarithm is taken as e ln 2 + ln m for
// power = m 2^e with m in [sqrt(1/2), sqrt(2)), and ln m = 2 atanh(s), s = (m - 1) / (m + 1),
// summed to s^9 (|s| < 0.172, so the next term is below 3e-9): within 1e-4 of the library's
// log10, with no branch, four bins at a time.
Floats Levels(Floats power) {
    const Floats one = {1, 1, 1, 1}, top = {1e5f, 1e5f, 1e5f, 1e5f};
    Floats x = power > one ? power : one;  // a NaN compares false and lands at the floor
    x = x < top ? x : top;
    Ints bits;
    std::memcpy(&bits, &x, sizeof bits);
    Ints exponent = ((bits >> 23) & 0xFF) - 127;
    bits = (bits & 0x007FFFFF) | 0x3F800000;
    Floats m;
    std::memcpy(&m, &bits, sizeof m);
    const Floats root2 = {1.41421356f, 1.41421356f, 1.41421356f, 1.41421356f};
    const Ints high = m > root2;  // -1 where true
    m = high ? m * 0.5f : m;
    exponent -= high;
    const Floats s = (m - 1.0f) / (m + 1.0f);
    const Floats s2 = s * s;
    const Floats lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9)))));
    constexpr float kLn2 = 0.693147180559945f;
    constexpr float kTwentyOverLn10 = 8.68588963806504f;
    const Floats level = kTwentyOverLn10 * (__builtin_convertvector(exponent, Floats) * kLn2 + lnM);
    const Floats zero = {0, 0, 0, 0}, hundred = {kMaxLevel, kMaxLevel, kMaxLevel, kMaxLevel};
    const Floats floored = level > zero ? level : zero;
    return floored < hundred ? floored : hundred;
}

}  // namespace

float LevelOfPower(float power) {
    const Floats levels = Levels(Floats{power, power, power, power});
    return levels[0];
}

const std::vector<float>& SpectrumAnalyzer::KeyFrequencys() {
    // Built octave by octave from 441 Hz * 2^(o - 4): octave 0 adds its base, and every octave
    // adds base * 2^(k/12) for k = 1..12 (the last of them is the next octave's base).
    static const std::vector<float> table = [] {
        std::vector<float> notes;
        const double* scales = Scales();
        for (int octave = 0; octave <= 9; ++octave) {
            const double base = kBaseKeyFrequency * std::pow(2.0, octave - 4);
            if (octave == 0) notes.push_back(static_cast<float>(base));
            for (int k = 1; k <= 12; ++k) notes.push_back(static_cast<float>(base * scales[k]));
        }
        return notes;
    }();
    return table;
}

SpectrumAnalyzer::SpectrumAnalyzer(int sampleRate, int blockSize, float minFrequency, float maxFrequency)
    : samplerate_(sampleRate) {
    if (sampleRate <= 0) throw std::invalid_argument("The sample rate must be positive");
    if (blockSize <= 0 || blockSize > kMaxBlockSize)
        throw std::invalid_argument("The block size must be between 1 and 16777216");
    numsamples_ = static_cast<int>(FFT::NextPowerOfTwo(static_cast<uint32_t>(blockSize)));
    centerFreq_ = samplerate_ / 2;
    if (!std::isfinite(minFrequency) || minFrequency < 0) minFrequency = 0;
    if (!std::isfinite(maxFrequency) || maxFrequency <= 0) maxFrequency = static_cast<float>(samplerate_);
    maxFrequency = std::min(maxFrequency, static_cast<float>(centerFreq_));
    minFrequency_ = minFrequency;
    maxFrequency_ = maxFrequency;
    const double binsPerHz = static_cast<double>(numsamples_) / samplerate_;
    startIndex_ = static_cast<int>(std::floor(minFrequency * binsPerHz));
    const int endIndex = static_cast<int>(std::floor(maxFrequency * binsPerHz));
    const size_t n = static_cast<size_t>(numsamples_);
    realOut_.assign(n, 0.0f);
    imagOut_.assign(n, 0.0f);
    meterDatas_.assign(static_cast<size_t>(std::max(0, endIndex - startIndex_)), 0.0f);
    levelStamp_.assign(meterDatas_.size(), 0u);
}

void SpectrumAnalyzer::ComputeFFT(std::span<const float> samples, int count) {
    if (count != numsamples_ || samples.size() < static_cast<size_t>(count)) return;
    if (numsamples_ >= 2) {
        FFT::RealSpectrum(numsamples_, samples.first(static_cast<size_t>(count)), realOut_, imagOut_);
    } else {
        realOut_[0] = samples[0] - samples[0] == 0.0f ? samples[0] : 0.0f;  // one sample: its own spectrum
        imagOut_[0] = 0;
    }
    // The levels are worked out when first read: a band average reads only its own bins.
    levelsFresh_ = false;
    if (++generation_ == 0) {
        std::fill(levelStamp_.begin(), levelStamp_.end(), 0u);
        generation_ = 1;
    }
}

void SpectrumAnalyzer::RefreshLevels() const {
    if (levelsFresh_) return;
    const float* re = realOut_.data() + startIndex_;
    const float* im = imagOut_.data() + startIndex_;
    float* levels = meterDatas_.data();
    const size_t bins = meterDatas_.size();
    size_t p = 0;
    for (; p + 4 <= bins; p += 4) {
        Floats r, i;
        std::memcpy(&r, re + p, sizeof r);
        std::memcpy(&i, im + p, sizeof i);
        const Floats l = Levels(r * r + i * i);
        std::memcpy(levels + p, &l, sizeof l);
    }
    for (; p < bins; ++p) levels[p] = LevelOfPower(re[p] * re[p] + im[p] * im[p]);
    std::fill(levelStamp_.begin(), levelStamp_.end(), generation_);
    levelsFresh_ = true;
}

std::span<const float> SpectrumAnalyzer::MeterDatas() const {
    RefreshLevels();
    return meterDatas_;
}

float SpectrumAnalyzer::Level(int bin) const {
    const int position = bin - startIndex_;
    if (position < 0 || position >= static_cast<int>(meterDatas_.size())) return 0;
    const size_t p = static_cast<size_t>(position);
    if (levelStamp_[p] != generation_) {
        const size_t b = static_cast<size_t>(bin);
        meterDatas_[p] = LevelOfPower(realOut_[b] * realOut_[b] + imagOut_[b] * imagOut_[b]);
        levelStamp_[p] = generation_;
    }
    return meterDatas_[p];
}

float SpectrumAnalyzer::GetAverageValue(float fromHz, float toHz) const {
    if (!(fromHz < toHz)) return 0;
    const double binsPerHz = static_cast<double>(numsamples_) / samplerate_;
    const double a = std::floor(fromHz * binsPerHz);
    const double b = std::floor(toHz * binsPerHz);
    if (!(a < b)) return 0;
    // Only the bins of the analysed range can add to the sum; the others count as 0.
    const double first = std::max(a, static_cast<double>(startIndex_));
    const double last = std::min(b, static_cast<double>(startIndex_) + static_cast<double>(meterDatas_.size()));
    double sum = 0;
    for (double bin = first; bin < last; ++bin) sum += Level(static_cast<int>(bin));
    return static_cast<float>(sum / (b - a));
}

float SpectrumAnalyzer::GetMeterIndexFrequency(int position) const {
    return static_cast<float>(static_cast<double>(startIndex_ + position) * samplerate_ / numsamples_);
}

int SpectrumAnalyzer::FrequencyToKeyIndex(float hz) const {
    if (!(hz > 0 && hz < static_cast<float>(centerFreq_))) return -1;
    const std::vector<float>& notes = KeyFrequencys();
    const auto above = std::lower_bound(notes.begin(), notes.end(), hz);
    if (above == notes.begin()) return 0;
    if (above == notes.end()) return static_cast<int>(notes.size()) - 1;
    const auto below = above - 1;
    // The first entry wins a tie.
    return static_cast<int>((hz - *below <= *above - hz ? below : above) - notes.begin());
}

int SpectrumAnalyzer::MeterIndexToKeyIndex(int position) const {
    return FrequencyToKeyIndex(GetMeterIndexFrequency(position));
}

float SpectrumAnalyzer::GetKeyFrequency() const {
    const float bin = detail::EstimateKeyBin(MeterDatas(), startIndex_);
    if (bin == 0) return 0;
    return static_cast<float>(static_cast<double>(bin) * samplerate_ / numsamples_);
}

int SpectrumAnalyzer::GetKeyIndex() const { return FrequencyToKeyIndex(GetKeyFrequency()); }

}  // namespace effects
