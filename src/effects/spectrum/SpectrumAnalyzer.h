#pragma once
// Turns blocks of samples into levels per frequency bin, band averages and the block's key.
//
// An analyser works on blocks of a fixed power-of-two size N (a size that is not one is raised
// to the next). ComputeFFT transforms a block without a window and keeps, for every bin b of the
// analysed range, level = 20 log10(re^2 + im^2) limited to 0..100: taken from the power, so twice
// the usual decibel value of the magnitude, and 0 for silence. Bin b sits at position
// b - startIndex of MeterDatas and has the frequency b * rate / N.
//
// The key frequency is the block's dominant pitch, estimated from the spacing of its spectral
// peaks (harmonics of one fundamental are evenly spaced); the key index is the nearest entry of
// the shared note table: 121 notes of twelve-tone equal temperament from 27.5625 Hz, with the
// reference A at 441 Hz (entry 48), entry n being MIDI note 21 + n.
//
// Nothing is allocated per block except by GetKeyFrequency. Samples that are not finite count as
// silence, so every level is a number. A level is worked out when it is first read, so a band
// average costs only its own bins. Main thread (reading fills that cache).
#include <cstdint>
#include <span>
#include <vector>

namespace effects {

// A bin's level from its power: 20 log10(power), limited to 0..100 (0 for what is not a number).
float LevelOfPower(float power);

class SpectrumAnalyzer {
public:
    // Throws std::invalid_argument when the sample rate is not positive or the block size is not
    // between 1 and 2^24. A maximum frequency of 0 means the sample rate; the maximum is then
    // limited to half the sample rate.
    SpectrumAnalyzer(int sampleRate, int blockSize, float minFrequency, float maxFrequency);

    // Levels of one block; a count other than the block size is ignored, as is a shorter span.
    void ComputeFFT(std::span<const float> samples, int count);

    std::span<const float> MeterDatas() const;
    static const std::vector<float>& KeyFrequencys();

    // The mean level of the bins from..to (Hz, to excluded); bins outside the analysed range
    // count as 0; 0 when the band is empty.
    float GetAverageValue(float fromHz, float toHz) const;
    float GetMeterIndexFrequency(int position) const;
    // The nearest note (the first on a tie), or -1 unless 0 < hz < half the sample rate.
    int FrequencyToKeyIndex(float hz) const;
    int MeterIndexToKeyIndex(int position) const;
    float GetKeyFrequency() const;
    int GetKeyIndex() const;

    int SampleRate() const { return samplerate_; }
    int NumSamples() const { return numsamples_; }
    int StartIndex() const { return startIndex_; }

    static constexpr float kBaseKeyFrequency = 441;

private:
    float Level(int bin) const;
    void RefreshLevels() const;

    int samplerate_;
    int numsamples_;
    int centerFreq_;
    float minFrequency_;
    float maxFrequency_;
    int startIndex_ = 0;
    std::vector<float> realOut_;
    std::vector<float> imagOut_;
    // Levels are computed from the transform when first read (MeterDatas, a band, the key): a
    // bin's level is current when its stamp is the block's generation.
    mutable std::vector<float> meterDatas_;
    mutable std::vector<uint32_t> levelStamp_;
    uint32_t generation_ = 0;
    mutable bool levelsFresh_ = true;
};

}  // namespace effects
