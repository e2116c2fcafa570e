// Levels, bands, the note table and the key estimate, on blocks synthesised here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "effects/spectrum/SpectrumAnalyzer.h"

namespace {

using effects::SpectrumAnalyzer;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A sum of sines (frequency, amplitude) with white noise of the given rms added.
std::vector<float> Block(size_t n, std::vector<std::pair<double, double>> tones, double noiseRms = 0,
                         unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, noiseRms > 0 ? noiseRms : 1);
    std::vector<float> block(n);
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        for (const auto& [hz, amplitude] : tones) v += amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / kRate);
        if (noiseRms > 0) v += noise(rng);
        block[i] = static_cast<float>(v);
    }
    return block;
}

double BinHz(int bin, int n) { return static_cast<double>(bin) * kRate / n; }

TEST(SpectrumAnalyzer, BlockSizeRangeAndTheNoteTable) {
    SpectrumAnalyzer raised(kRate, 1000, 0, 0);
    EXPECT_EQ(raised.NumSamples(), 1024);
    EXPECT_EQ(raised.MeterDatas().size(), 512u);  // bins 0 .. N/2 - 1
    EXPECT_EQ(raised.StartIndex(), 0);
    SpectrumAnalyzer ranged(kRate, 2048, 100, 30000);  // the maximum is limited to half the rate
    EXPECT_EQ(ranged.StartIndex(), 4);                // floor(100 * 2048 / 44100)
    EXPECT_EQ(ranged.MeterDatas().size(), 1024u - 4u);
    EXPECT_FLOAT_EQ(ranged.GetMeterIndexFrequency(0), static_cast<float>(BinHz(4, 2048)));
    EXPECT_THROW(SpectrumAnalyzer(0, 1024, 0, 0), std::invalid_argument);
    EXPECT_THROW(SpectrumAnalyzer(kRate, 0, 0, 0), std::invalid_argument);

    const std::vector<float>& notes = SpectrumAnalyzer::KeyFrequencys();
    ASSERT_EQ(notes.size(), 121u);
    EXPECT_FLOAT_EQ(notes[0], 27.5625f);
    EXPECT_FLOAT_EQ(notes[48], 441.0f);
    EXPECT_FLOAT_EQ(notes[120], 27.5625f * 1024);
    EXPECT_EQ(raised.FrequencyToKeyIndex(441), 48);
    EXPECT_EQ(raised.FrequencyToKeyIndex(27.0f), 0);
    EXPECT_EQ(raised.FrequencyToKeyIndex(0), -1);
    EXPECT_EQ(raised.FrequencyToKeyIndex(kRate / 2), -1);
    EXPECT_EQ(raised.FrequencyToKeyIndex(-5), -1);
    EXPECT_EQ(raised.GetAverageValue(100, 100), 0);
    EXPECT_EQ(raised.GetAverageValue(300, 100), 0);
}

TEST(SpectrumAnalyzer, SilenceAndSamplesThatAreNotNumbersGiveTheFloor) {
    constexpr int n = 2048;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> broken = Block(n, {{1000, 0.1}});
    broken[10] = nan;
    broken[11] = inf;
    broken[12] = -inf;
    for (const std::vector<float>& block : {std::vector<float>(n, 0.0f), std::vector<float>(n, nan), broken}) {
        SpectrumAnalyzer analyzer(kRate, n, 0, 0);
        analyzer.ComputeFFT(block, n);
        for (float level : analyzer.MeterDatas()) {
            EXPECT_FALSE(std::isnan(level));
            EXPECT_GE(level, 0);
            EXPECT_LE(level, 100);
        }
        EXPECT_FALSE(std::isnan(analyzer.GetAverageValue(0, 20000)));
        EXPECT_FALSE(std::isnan(analyzer.GetKeyFrequency()));
    }
    SpectrumAnalyzer silent(kRate, n, 0, 0);
    silent.ComputeFFT(std::vector<float>(n, 0.0f), n);
    EXPECT_EQ(silent.GetKeyFrequency(), 0);
    EXPECT_EQ(silent.GetKeyIndex(), -1);
    // A block of the wrong size is ignored.
    silent.ComputeFFT(Block(n / 2, {{1000, 0.1}}), n / 2);
    EXPECT_EQ(silent.GetAverageValue(0, 20000), 0);
}

TEST(SpectrumAnalyzer, KeyOfAToneAtABinCentreAndOfAHarmonicSeries) {
    constexpr int n = 2048;
    SpectrumAnalyzer analyzer(kRate, n, 0, 0);
    analyzer.ComputeFFT(Block(n, {{BinHz(93, n), 0.05}}), n);
    EXPECT_FLOAT_EQ(analyzer.GetKeyFrequency(), static_cast<float>(BinHz(93, n)));

    analyzer.ComputeFFT(Block(n, {{BinHz(20, n), 0.05}, {BinHz(40, n), 0.05}, {BinHz(60, n), 0.05}, {BinHz(80, n), 0.05}}), n);
    EXPECT_FLOAT_EQ(analyzer.GetKeyFrequency(), static_cast<float>(BinHz(20, n)));
    // The fundamental may be missing: the spacing of its harmonics still gives it.
    analyzer.ComputeFFT(Block(n, {{BinHz(40, n), 0.05}, {BinHz(60, n), 0.05}, {BinHz(80, n), 0.05}, {BinHz(100, n), 0.05}}), n);
    EXPECT_NEAR(analyzer.GetKeyFrequency(), BinHz(20, n), BinHz(1, n));
}

// Every note that an 8192-point block at 44.1 kHz resolves (bins are 5.4 Hz apart, so notes
// from about 100 Hz up, where neighbouring notes lie more than a bin apart) comes out as itself,
// also under white noise 20 dB below the tone.
TEST(SpectrumAnalyzer, PureTonesOfTheNoteTableGiveTheirOwnIndexAlsoInNoise) {
    constexpr int n = 8192;
    SpectrumAnalyzer analyzer(kRate, n, 0, 0);
    const std::vector<float>& notes = SpectrumAnalyzer::KeyFrequencys();
    int tested = 0;
    for (size_t note = 0; note < notes.size(); ++note) {
        if (notes[note] < 100 || notes[note] >= kRate / 2.0) continue;
        const double amplitude = 0.05;
        for (const double noiseRms : {0.0, amplitude / std::sqrt(2.0) / 10}) {
            analyzer.ComputeFFT(Block(n, {{notes[note], amplitude}}, noiseRms, static_cast<unsigned>(note)), n);
            EXPECT_EQ(analyzer.GetKeyIndex(), static_cast<int>(note)) << notes[note] << " Hz, noise " << noiseRms;
        }
        ++tested;
    }
    EXPECT_GT(tested, 70);
}

// Levels come from the power, so a 6 dB step of the amplitude moves a band by 12.
TEST(SpectrumAnalyzer, ABandFollowsAToneThatStepsInLevelBy6dB) {
    constexpr int n = 2048;
    SpectrumAnalyzer analyzer(kRate, n, 0, 0);
    const double hz = BinHz(46, n);
    float previous = 0;
    for (int step = 0; step < 6; ++step) {
        analyzer.ComputeFFT(Block(n, {{hz, 0.002 * std::pow(2.0, step)}}), n);
        const float band = analyzer.GetAverageValue(static_cast<float>(BinHz(46, n)), static_cast<float>(BinHz(47, n)));
        if (step > 0) {
            EXPECT_NEAR(band - previous, 40 * std::log10(2.0), 0.05) << step;
        }
        previous = band;
    }
    // A band that misses the tone stays near the floor.
    EXPECT_LT(analyzer.GetAverageValue(5000, 6000), 5);
}

}  // namespace

namespace {

TEST(SpectrumAnalyzer, LevelsMatchTheLibraryLogarithmWithinAHundredThousandth) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> exponent(-3, 6);
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        const float power = static_cast<float>(std::pow(10.0, exponent(rng)));
        const double expected = std::clamp(20.0 * std::log10(static_cast<double>(power)), 0.0, 100.0);
        worst = std::max(worst, std::fabs(effects::LevelOfPower(power) - expected));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(effects::LevelOfPower(0), 0);
    EXPECT_EQ(effects::LevelOfPower(-5), 0);
    EXPECT_EQ(effects::LevelOfPower(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(effects::LevelOfPower(std::numeric_limits<float>::infinity()), 100);
    EXPECT_EQ(effects::LevelOfPower(1e5f), 100);
}

}  // namespace
