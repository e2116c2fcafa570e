#include "effects/spectrum/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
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
    input_.assign(n, 0.0f);
    realOut_.assign(n, 0.0f);
    imagOut_.assign(n, 0.0f);
    meterDatas_.assign(static_cast<size_t>(std::max(0, endIndex - startIndex_)), 0.0f);
}

void SpectrumAnalyzer::ComputeFFT(std::span<const float> samples, int count) {
    if (count != numsamples_ || samples.size() < static_cast<size_t>(count)) return;
    for (size_t i = 0; i < input_.size(); ++i) input_[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    FFT::Compute(numsamples_, input_, {}, realOut_, imagOut_, false);
    for (size_t p = 0; p < meterDatas_.size(); ++p) {
        const size_t bin = p + static_cast<size_t>(startIndex_);
        const float power = realOut_[bin] * realOut_[bin] + imagOut_[bin] * imagOut_[bin];
        // Silence (power 0 gives minus infinity) sits at the floor; an overflow at the top.
        const float level = power > 0 ? 20.0f * std::log10(power) : 0.0f;
        meterDatas_[p] = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, kMaxLevel);
    }
}

float SpectrumAnalyzer::Level(int bin) const {
    const int position = bin - startIndex_;
    if (position < 0 || position >= static_cast<int>(meterDatas_.size())) return 0;
    return meterDatas_[static_cast<size_t>(position)];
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
    const float bin = detail::EstimateKeyBin(meterDatas_, startIndex_);
    if (bin == 0) return 0;
    return static_cast<float>(static_cast<double>(bin) * samplerate_ / numsamples_);
}

int SpectrumAnalyzer::GetKeyIndex() const { return FrequencyToKeyIndex(GetKeyFrequency()); }

}  // namespace effects
