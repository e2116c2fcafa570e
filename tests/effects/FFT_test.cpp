// The transform against FFTW on random blocks, its identities, its refusals and its utilities.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/spectrum/FFT.h"

namespace {

using effects::FFT;

// The generator is seeded explicitly, so the same n and seed repeat the same block and a failing
// case can be run again. Values lie in [-1, 1).
std::vector<float> RandomBlock(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> block(n);
    for (float& v : block) v = value(rng);
    return block;
}

// FFTW's complex transform of the same block, in double, as the reference.
std::vector<std::complex<double>> Reference(const std::vector<float>& re, const std::vector<float>& im, bool inverse) {
    const int n = static_cast<int>(re.size());
    std::vector<std::complex<double>> in(re.size()), out(re.size());
    // An empty im stands for a real block, the same convention the tests use when they hand
    // FFT::Compute no imaginary input.
    for (size_t i = 0; i < re.size(); ++i) in[i] = {re[i], im.empty() ? 0.0 : im[i]};
    // std::complex<double> is laid out as two doubles, which is what fftw_complex is, so the casts
    // are valid. FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite
    // the input filled in above.
    fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()), reinterpret_cast<fftw_complex*>(out.data()),
                                      inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // FFTW's backward transform is unscaled: forward then backward gives n times the input.
    // Dividing by n here matches FFT::Compute, whose inverse gives the input itself back.
    if (inverse)
        for (auto& v : out) v /= n;
    return out;
}

// The largest difference from the reference, relative to the reference's largest magnitude.
double RelativeError(const std::vector<float>& re, const std::vector<float>& im,
                     const std::vector<std::complex<double>>& reference) {
    // The error is scaled by the spectrum's peak and not bin by bin, because a bin close to zero
    // would turn ordinary float rounding into a huge ratio. The reference must hold at least one
    // value other than zero.
    double worst = 0, scale = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        worst = std::max(worst, std::abs(std::complex<double>(re[i], im[i]) - reference[i]));
        scale = std::max(scale, std::abs(reference[i]));
    }
    return worst / scale;
}

// The buffers are taken by value because the outputs must be writable while the cases that supply
// them are const. An exception of another type is not caught here and fails the calling test.
std::string ErrorOf(int count, std::vector<float> in, std::vector<float> outRe, std::vector<float> outIm) {
    try {
        FFT::Compute(count, in, {}, outRe, outIm, false);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(FFT, MatchesFftwOnRandomBlocksFrom256To8192Points) {
    // Doubling gives six sizes, 256 to 8192, each run as real or complex and forward or inverse:
    // 24 transforms.
    for (size_t n = 256; n <= 8192; n *= 2) {
        for (const bool complexInput : {false, true}) {
            for (const bool inverse : {false, true}) {
                SCOPED_TRACE(std::to_string(n) + (complexInput ? " complex" : " real") + (inverse ? " inverse" : " forward"));
                const std::vector<float> re = RandomBlock(n, static_cast<unsigned>(n));
                // The imaginary part has its own seed, since two equal parts could hide a mix-up
                // between them.
                const std::vector<float> im = complexInput ? RandomBlock(n, static_cast<unsigned>(n + 1)) : std::vector<float>();
                std::vector<float> outRe(n), outIm(n);
                FFT::Compute(static_cast<int>(n), re, im, outRe, outIm, inverse);
                EXPECT_LT(RelativeError(outRe, outIm, Reference(re, im, inverse)), 1e-4);
            }
        }
    }
}

// The analyser's half spectrum: the same bins as the full transform, samples that are not
// numbers read as silence.
TEST(FFT, TheHalfSpectrumOfARealBlockIsTheFullTransformsLowerHalf) {
    for (size_t n : {2u, 8u, 1024u}) {
        SCOPED_TRACE(n);
        std::vector<float> x = RandomBlock(n, 3);
        // The spectrum of a real block is conjugate symmetric, so bins 0 to n / 2 hold all of it.
        // That is n / 2 + 1 values: 2 for n = 2 and 513 for n = 1024.
        std::vector<float> re(n), im(n), halfRe(n / 2 + 1), halfIm(n / 2 + 1);
        FFT::Compute(static_cast<int>(n), x, {}, re, im, false);
        FFT::RealSpectrum(static_cast<int>(n), x, halfRe, halfIm);
        for (size_t k = 0; k <= n / 2; ++k) {
            EXPECT_FLOAT_EQ(halfRe[k], re[k]);
            EXPECT_FLOAT_EQ(halfIm[k], im[k]);
        }
        // Each bin sums over the whole block, so a single NaN that got through would spoil all of
        // them. Index 1 exists even in the smallest block, n = 2.
        x[1] = std::nanf("");
        FFT::RealSpectrum(static_cast<int>(n), x, halfRe, halfIm);
        for (size_t k = 0; k <= n / 2; ++k) EXPECT_FALSE(std::isnan(halfRe[k]) || std::isnan(halfIm[k]));
    }
    // 1000 is no power of two, and 1024 is more than the 1000 samples in x. The 600 output values
    // would hold the 501 or 513 bins, so their length is not what gets refused.
    std::vector<float> x(1000), out(600);
    EXPECT_THROW(FFT::RealSpectrum(1000, x, out, out), std::invalid_argument);
    EXPECT_THROW(FFT::RealSpectrum(1024, x, out, out), std::invalid_argument);
}

TEST(FFT, AnImpulseIsFlatAndForwardThenInverseGivesTheInputBack) {
    for (size_t n : {1u, 2u, 4u, 8u, 64u, 4096u}) {
        SCOPED_TRACE(n);
        std::vector<float> impulse(n, 0.0f), re(n), im(n);
        // Only sample 0 contributes, with a factor of 1, so each bin is 1 + 0i at any size. This
        // also pins the forward transform as unscaled: divided by n, 4096 points would give about
        // 0.00024.
        impulse[0] = 1;
        FFT::Compute(static_cast<int>(n), impulse, {}, re, im, false);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(re[i], 1.0f, 1e-6);
            EXPECT_NEAR(im[i], 0.0f, 1e-6);
        }
        const std::vector<float> x = RandomBlock(n, 7), y = RandomBlock(n, 8);
        std::vector<float> backRe(n), backIm(n);
        // re and im are overwritten here, and the in-place check further down compares against
        // this result, so they must not change in between.
        FFT::Compute(static_cast<int>(n), x, y, re, im, false);
        FFT::Compute(static_cast<int>(n), re, im, backRe, backIm, true);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(backRe[i], x[i], 1e-5);
            EXPECT_NEAR(backIm[i], y[i], 1e-5);
        }
        // The same transform in place, on buffers that are both input and output.
        std::vector<float> inPlaceRe = x, inPlaceIm = y;
        // Input and output may be exactly the same buffer. A partial overlap is refused, as the
        // test of refusals shows.
        FFT::Compute(static_cast<int>(n), inPlaceRe, inPlaceIm, inPlaceRe, inPlaceIm, false);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(inPlaceRe[i], re[i]);
            EXPECT_FLOAT_EQ(inPlaceIm[i], im[i]);
        }
    }
}

TEST(FFT, RefusesSizesThatAreNotPowersOfTwoMissingBuffersAndShortBuffers) {
    const std::vector<float> k1024(1024);
    // Each case breaks one rule and keeps the others. With 1000 samples all buffers are long
    // enough, with 2048 only the input is short, and in the last only outIm is. An empty buffer is
    // reported as an invalid argument and not as one that is too short.
    struct Case {
        int count;
        std::vector<float> in, outRe, outIm;
        const char* error;
    } cases[] = {
        {1000, std::vector<float>(1000), std::vector<float>(1000), std::vector<float>(1000), "Number of samples must be power of 2"},
        {0, k1024, k1024, k1024, "Number of samples must be power of 2"},
        {-8, k1024, k1024, k1024, "Number of samples must be power of 2"},
        {1024, k1024, {}, k1024, "Invalid argument"},
        {1024, {}, k1024, k1024, "Invalid argument"},
        {2048, k1024, std::vector<float>(2048), std::vector<float>(2048), "Number of samples exceeds the buffer"},
        {1024, k1024, k1024, std::vector<float>(512), "Number of samples exceeds the buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ErrorOf(c.count, c.in, c.outRe, c.outIm), c.error);
    }
    // Outputs that overlap each other, or an input, without being the same buffer.
    std::vector<float> shared(2048);
    std::span<float> all(shared);
    // The outputs cover samples 0 to 1023 and 512 to 1535 of one vector, so 512 samples would be
    // written by both.
    EXPECT_THROW(FFT::Compute(1024, k1024, {}, all.first(1024), all.subspan(512, 1024), false), std::invalid_argument);
    std::vector<float> separate(1024);
    // The real output starts one sample after the input, so writing output i would replace input i
    // + 1.
    EXPECT_THROW(FFT::Compute(1024, all.first(1024), {}, all.subspan(1, 1024), separate, false), std::invalid_argument);
}

TEST(FFT, Utilities) {
    EXPECT_TRUE(FFT::IsPowerOfTwo(1));
    EXPECT_TRUE(FFT::IsPowerOfTwo(4096));
    EXPECT_FALSE(FFT::IsPowerOfTwo(0));
    EXPECT_FALSE(FFT::IsPowerOfTwo(1000));
    // A power of two maps to itself and other values round up, so 1024 stays while 1025 becomes
    // 2048. Zero stays zero.
    const std::pair<uint32_t, uint32_t> next[] = {{1, 1}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048}, {0, 0}};
    for (const auto& [in, out] : next) EXPECT_EQ(FFT::NextPowerOfTwo(in), out) << in;
    EXPECT_EQ(FFT::NumberOfBitsNeeded(1024), 10);
    EXPECT_EQ(FFT::NumberOfBitsNeeded(1), 0);
    EXPECT_EQ(FFT::NumberOfBitsNeeded(0), 0);
    EXPECT_EQ(FFT::NumberOfBitsNeeded(-4), 0);
    EXPECT_EQ(FFT::ReverseBits(0b0001, 4), 0b1000u);
    EXPECT_EQ(FFT::ReverseBits(0b0110, 4), 0b0110u);
    // Only the lowest three bits take part: 1011 is cut to 011, which reverses to 110.
    EXPECT_EQ(FFT::ReverseBits(0b1011, 3), 0b110u);
    EXPECT_DOUBLE_EQ(FFT::IndexToFrequency(256, 1024), 0.25);
    EXPECT_DOUBLE_EQ(FFT::IndexToFrequency(512, 1024), 0.5);
    // Bins above the middle stand for negative frequencies: (768 - 1024) / 1024 = -0.25. The
    // middle bin, 512, still counts as positive.
    EXPECT_DOUBLE_EQ(FFT::IndexToFrequency(768, 1024), -0.25);
    EXPECT_DOUBLE_EQ(FFT::IndexToFrequency(1024, 1024), 0);

    const std::vector<float> re = {3, 0, 1, 2}, im = {4, 1, 1, 0};
    std::vector<float> power(4);
    // Norm gives the squared magnitude without a root: 3 * 3 + 4 * 4 = 25 for the first bin.
    FFT::Norm(4, re, im, power);
    EXPECT_EQ(power, (std::vector<float>{25, 1, 2, 4}));
    // It starts at a value no call returns, which shows that the first call writes it. Later calls
    // each expect an index different from the one before, so it needs no reset.
    int index = -5;
    // Bins 0..2 (max 0 means count / 2); the first of equal largest values wins.
    EXPECT_DOUBLE_EQ(FFT::PeakFrequency(4, std::vector<float>{1, 9, 9, 50}, 8000, index), 2000);
    EXPECT_EQ(index, 1);
    // With the range widened to bin 3 the result is 3 * 8000 / 4 = 6000; it is not folded to a
    // negative frequency as IndexToFrequency would do.
    EXPECT_DOUBLE_EQ(FFT::PeakFrequency(4, std::vector<float>{1, 9, 9, 50}, 8000, index, 0, 3), 6000);
    EXPECT_EQ(index, 3);
    EXPECT_DOUBLE_EQ(FFT::PeakFrequency(4, std::vector<float>{-2, -3, -4, -5}, 8000, index), -2000);
    EXPECT_EQ(index, 0);
    // A range past the buffer reads only what is there.
    EXPECT_DOUBLE_EQ(FFT::PeakFrequency(8, std::vector<float>{0, 1, 7}, 8000, index, 0, 100), 2000);
    EXPECT_EQ(index, 2);
}

}  // namespace
