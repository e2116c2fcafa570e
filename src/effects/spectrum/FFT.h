#pragma once
// The radix-2 fast Fourier transform behind the spectrum analyser, with its small utilities.
//
// Compute is the classic decimation-in-time transform: the input is copied to the outputs in
// bit-reversed order, then butterflies of block size 2, 4, ..., N combine element j with
// element j + size/2. The forward transform computes X[k] = sum x[n] e^(-2 pi i k n / N); the
// inverse uses the opposite angle and divides by N.
//
// The twiddle factors and the bit-reversal order of each size are computed once (in double)
// and shared by every caller and thread; a transform then allocates nothing. A real input (no
// imaginary part) is transformed as a complex block of half the size and split into the full
// spectrum, which gives the same values at half the work.
#include <cstdint>
#include <span>

namespace effects {

class FFT {
public:
    static constexpr double DDC_PI = 3.14159265358979323846;

    // Transforms count samples. An empty imagIn means an imaginary part of zeros. Throws
    // std::invalid_argument "Invalid argument" when realIn, realOut or imagOut is missing,
    // "Number of samples must be power of 2" when count is not a power of two (0 and negatives
    // included), and "Number of samples exceeds the buffer" when a buffer holds fewer than count.
    static void Compute(int count, std::span<const float> realIn, std::span<const float> imagIn,
                        std::span<float> realOut, std::span<float> imagOut, bool inverse);

    // The spectrum of a real block of count (a power of two, at least 2) samples, bins 0..count/2
    // only (the rest mirrors them), with samples that are not finite numbers read as 0: the
    // analyser's transform, the same values as Compute's for those bins. Throws as Compute does.
    static void RealSpectrum(int count, std::span<const float> samples, std::span<float> realOut,
                             std::span<float> imagOut);

    // out[i] = re[i]^2 + im[i]^2 for i < count (power, no square root).
    static void Norm(int count, std::span<const float> re, std::span<const float> im, std::span<float> out);

    // The first bin of min..max (inclusive; max 0 means count / 2) with the largest power:
    // index is set to it and its frequency index * rate / count is returned. When no value
    // exceeds -1, index is 0 and -rate / count is returned. Bins past the buffer are not read.
    static double PeakFrequency(int count, std::span<const float> power, double samplingRate, int& index,
                                int min = 0, int max = 0);

    // A bin's frequency as a fraction of the sampling rate: index / count up to count / 2,
    // -(count - index) / count above, 0 from count on.
    static double IndexToFrequency(int index, int count);

    static bool IsPowerOfTwo(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }
    // The smallest power of two >= x (0 for 0 and for values above 2^31).
    static uint32_t NextPowerOfTwo(uint32_t x);
    // log2 of a power of two; 0 for values <= 0.
    static int NumberOfBitsNeeded(int powerOfTwo);
    // The low `bits` bits of index in reverse order.
    static uint32_t ReverseBits(uint32_t index, int bits);
};

}  // namespace effects
