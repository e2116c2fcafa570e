#include "effects/spectrum/FFT.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace effects {

namespace {

// Four floats, added and multiplied lane by lane: the compiler maps them to the machine's
// vector registers (SSE on x86-64, NEON on ARM), and to scalar code elsewhere.
typedef float Lanes __attribute__((vector_size(16)));
constexpr size_t kLanes = 4;

Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// The shared tables of one transform size N = 2^bits.
//   order[i]: i with its bits reversed.
//   cosines/sines: for every butterfly stage of half size h = 1, 2, ..., N/2, the h values
//   cos(pi j / h) and sin(pi j / h), j < h, stored from offset h - 1 (the stages' halves before
//   h add up to h - 1), so the whole table holds N - 1 entries.
struct Plan {
    explicit Plan(int bits) : size(size_t{1} << bits), order(size), cosines(size), sines(size) {
        for (size_t i = 0; i < size; ++i) order[i] = FFT::ReverseBits(static_cast<uint32_t>(i), bits);
        for (size_t half = 1; half < size; half <<= 1) {
            for (size_t j = 0; j < half; ++j) {
                const double angle = FFT::DDC_PI * static_cast<double>(j) / static_cast<double>(half);
                cosines[half - 1 + j] = static_cast<float>(std::cos(angle));
                sines[half - 1 + j] = static_cast<float>(std::sin(angle));
            }
        }
    }
    size_t size;
    std::vector<uint32_t> order;
    std::vector<float> cosines;
    std::vector<float> sines;
};

constexpr int kMaxBits = 30;

// Plans are built on first use and kept for the life of the process; readers take them
// without a lock once published.
const Plan& PlanFor(int bits) {
    static std::array<std::atomic<const Plan*>, kMaxBits + 1> published{};
    static std::array<std::unique_ptr<Plan>, kMaxBits + 1> owned;
    static std::mutex building;
    if (const Plan* plan = published[bits].load(std::memory_order_acquire)) return *plan;
    std::lock_guard<std::mutex> lock(building);
    if (!owned[bits]) {
        owned[bits] = std::make_unique<Plan>(bits);
        published[bits].store(owned[bits].get(), std::memory_order_release);
    }
    return *owned[bits];
}

// x times the stage twiddle cos - i sin (forward) or cos + i sin (inverse).
template <bool Inverse>
inline void Twiddle(Lanes c, Lanes s, Lanes xr, Lanes xi, Lanes& tr, Lanes& ti) {
    tr = Inverse ? c * xr - s * xi : c * xr + s * xi;
    ti = Inverse ? c * xi + s * xr : c * xi - s * xr;
}

// The butterflies over n values (n a power of two, at least 1) already in bit-reversed order.
// The forward twiddle of index j in a stage of half size h is cos(pi j/h) - i sin(pi j/h); the
// inverse uses its conjugate.
template <bool Inverse>
void Butterflies(float* __restrict re, float* __restrict im, size_t n, const Plan& plan) {
    if (n >= 2) {
        for (size_t i = 0; i < n; i += 2) {
            const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 1] = ar - br;
            im[i + 1] = ai - bi;
        }
    }
    if (n >= 4) {
        // Half size 2: the twiddles are 1 and -i (forward) or +i (inverse).
        for (size_t i = 0; i < n; i += 4) {
            const float ar0 = re[i], ai0 = im[i], br0 = re[i + 2], bi0 = im[i + 2];
            re[i] = ar0 + br0;
            im[i] = ai0 + bi0;
            re[i + 2] = ar0 - br0;
            im[i + 2] = ai0 - bi0;
            const float ar1 = re[i + 1], ai1 = im[i + 1];
            const float tr = Inverse ? -im[i + 3] : im[i + 3];
            const float ti = Inverse ? re[i + 3] : -re[i + 3];
            re[i + 1] = ar1 + tr;
            im[i + 1] = ai1 + ti;
            re[i + 3] = ar1 - tr;
            im[i + 3] = ai1 - ti;
        }
    }
    // The remaining stages two at a time (half sizes h and 2h in one pass over the block of 4h):
    // half the loads and stores of single stages, and the second stage's upper twiddles,
    // w_2h[j + h] = -i w_2h[j], cost no multiplication of their own.
    size_t half = 4;
    for (; 2 * half < n; half *= 4) {
        const float* c1 = plan.cosines.data() + half - 1;
        const float* s1 = plan.sines.data() + half - 1;
        const float* c2 = plan.cosines.data() + 2 * half - 1;
        const float* s2 = plan.sines.data() + 2 * half - 1;
        for (size_t block = 0; block < n; block += 4 * half) {
            float* r0 = re + block;
            float* i0 = im + block;
            float* r1 = r0 + half;
            float* i1 = i0 + half;
            float* r2 = r1 + half;
            float* i2 = i1 + half;
            float* r3 = r2 + half;
            float* i3 = i2 + half;
            for (size_t j = 0; j < half; j += kLanes) {
                const Lanes wc1 = Load(c1 + j), ws1 = Load(s1 + j);
                Lanes tr, ti;
                Twiddle<Inverse>(wc1, ws1, Load(r1 + j), Load(i1 + j), tr, ti);
                const Lanes x0r = Load(r0 + j), x0i = Load(i0 + j);
                const Lanes a0r = x0r + tr, a0i = x0i + ti, a1r = x0r - tr, a1i = x0i - ti;
                Twiddle<Inverse>(wc1, ws1, Load(r3 + j), Load(i3 + j), tr, ti);
                const Lanes x2r = Load(r2 + j), x2i = Load(i2 + j);
                const Lanes a2r = x2r + tr, a2i = x2i + ti, a3r = x2r - tr, a3i = x2i - ti;

                const Lanes wc2 = Load(c2 + j), ws2 = Load(s2 + j);
                Twiddle<Inverse>(wc2, ws2, a2r, a2i, tr, ti);
                Store(r0 + j, a0r + tr);
                Store(i0 + j, a0i + ti);
                Store(r2 + j, a0r - tr);
                Store(i2 + j, a0i - ti);
                Twiddle<Inverse>(wc2, ws2, a3r, a3i, tr, ti);
                // Times -i (forward) or +i (inverse).
                const Lanes ur = Inverse ? -ti : ti;
                const Lanes ui = Inverse ? tr : -tr;
                Store(r1 + j, a1r + ur);
                Store(i1 + j, a1i + ui);
                Store(r3 + j, a1r - ur);
                Store(i3 + j, a1i - ui);
            }
        }
    }
    if (half < n) {
        const float* wr = plan.cosines.data() + half - 1;
        const float* ws = plan.sines.data() + half - 1;
        for (size_t block = 0; block < n; block += 2 * half) {
            float* ar = re + block;
            float* ai = im + block;
            float* br = ar + half;
            float* bi = ai + half;
            for (size_t j = 0; j < half; j += kLanes) {
                Lanes tr, ti;
                Twiddle<Inverse>(Load(wr + j), Load(ws + j), Load(br + j), Load(bi + j), tr, ti);
                const Lanes yr = Load(ar + j), yi = Load(ai + j);
                Store(ar + j, yr + tr);
                Store(ai + j, yi + ti);
                Store(br + j, yr - tr);
                Store(bi + j, yi - ti);
            }
        }
    }
}

void Scale(float* values, size_t n, float factor) {
    for (size_t i = 0; i < n; ++i) values[i] *= factor;
}

bool Overlap(std::span<const float> a, std::span<const float> b) {
    if (a.empty() || b.empty()) return false;
    const float* aEnd = a.data() + a.size();
    const float* bEnd = b.data() + b.size();
    return a.data() < bEnd && b.data() < aEnd;
}

// A real block of n = 2m values: the even samples as the real part and the odd ones as the
// imaginary part of m complex values, transformed, then split into the n-point spectrum:
//   X[k] = E + W^k O,  X[m-k] = conj(E - W^k O),  X[n-k] = conj(X[k]),
// where E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i and W = e^(-2 pi i / n).
// A sample that is not a finite number, as silence (x - x is 0 only for finite x).
inline float Finite(float x) { return x - x == 0.0f ? x : 0.0f; }

// With `half`, only bins 0..n/2 are written; with `finite`, samples that are not finite numbers
// are read as 0.
template <bool HalfOnly, bool FiniteOnly>
void RealForward(const float* x, float* re, float* im, int bits) {
    const size_t n = size_t{1} << bits;
    const size_t m = n / 2;
    const Plan& half = PlanFor(bits - 1);
    for (size_t k = 0; k < m; ++k) {
        const uint32_t to = half.order[k];
        re[to] = FiniteOnly ? Finite(x[2 * k]) : x[2 * k];
        im[to] = FiniteOnly ? Finite(x[2 * k + 1]) : x[2 * k + 1];
    }
    Butterflies<false>(re, im, m, half);

    const Plan& full = PlanFor(bits);
    const float* cosines = full.cosines.data() + m - 1;  // cos(2 pi k / n) = cos(pi k / m)
    const float* sines = full.sines.data() + m - 1;
    const float z0r = re[0], z0i = im[0];
    re[0] = z0r + z0i;
    im[0] = 0;
    re[m] = z0r - z0i;
    im[m] = 0;
    for (size_t k = 1; k <= m / 2; ++k) {
        const size_t j = m - k;
        const float a = re[k], b = im[k], c = re[j], d = im[j];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float orr = 0.5f * (b + d), oi = 0.5f * (c - a);
        const float wc = cosines[k], ws = sines[k];
        const float tr = wc * orr + ws * oi;
        const float ti = wc * oi - ws * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        re[j] = er - tr;
        im[j] = -(ei - ti);
    }
    if constexpr (HalfOnly) return;
    for (size_t k = 1; k < m; ++k) {
        re[n - k] = re[k];
        im[n - k] = -im[k];
    }
}

}  // namespace

void FFT::Compute(int count, std::span<const float> realIn, std::span<const float> imagIn,
                  std::span<float> realOut, std::span<float> imagOut, bool inverse) {
    if (realIn.empty() || realOut.empty() || imagOut.empty()) throw std::invalid_argument("Invalid argument");
    if (count <= 0 || !IsPowerOfTwo(static_cast<uint32_t>(count)))
        throw std::invalid_argument("Number of samples must be power of 2");
    const size_t n = static_cast<size_t>(count);
    if (realIn.size() < n || realOut.size() < n || imagOut.size() < n || (!imagIn.empty() && imagIn.size() < n))
        throw std::invalid_argument("Number of samples exceeds the buffer");
    const std::span<const float> outRe(realOut.data(), n), outIm(imagOut.data(), n);
    const std::span<const float> inRe(realIn.data(), n);
    const std::span<const float> inIm = imagIn.empty() ? imagIn : imagIn.first(n);
    if (Overlap(outRe, outIm)) throw std::invalid_argument("Invalid argument");
    // In place is allowed when each output is exactly its input; any other overlap is not.
    const bool inPlace = inRe.data() == outRe.data() && (inIm.empty() || inIm.data() == outIm.data());
    if (!inPlace && (Overlap(inRe, outRe) || Overlap(inRe, outIm) || Overlap(inIm, outRe) || Overlap(inIm, outIm)))
        throw std::invalid_argument("Invalid argument");

    const int bits = NumberOfBitsNeeded(count);
    float* re = realOut.data();
    float* im = imagOut.data();
    if (n == 1) {
        re[0] = realIn[0];
        im[0] = inIm.empty() ? 0.0f : inIm[0];
        return;
    }
    if (inIm.empty() && !inPlace) {
        RealForward<false, false>(realIn.data(), re, im, bits);
        // For a real input the inverse transform is the conjugate of the forward one, over n.
        if (inverse) {
            Scale(re, n, 1.0f / static_cast<float>(n));
            Scale(im, n, -1.0f / static_cast<float>(n));
        }
        return;
    }

    const Plan& plan = PlanFor(bits);
    if (inPlace) {
        if (inIm.empty()) std::fill(im, im + n, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            const size_t j = plan.order[i];
            if (i < j) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t to = plan.order[i];
            re[to] = realIn[i];
            im[to] = inIm[i];
        }
    }
    if (inverse) {
        Butterflies<true>(re, im, n, plan);
        Scale(re, n, 1.0f / static_cast<float>(n));
        Scale(im, n, 1.0f / static_cast<float>(n));
    } else {
        Butterflies<false>(re, im, n, plan);
    }
}

void FFT::RealSpectrum(int count, std::span<const float> samples, std::span<float> realOut, std::span<float> imagOut) {
    if (samples.empty() || realOut.empty() || imagOut.empty()) throw std::invalid_argument("Invalid argument");
    if (count < 2 || !IsPowerOfTwo(static_cast<uint32_t>(count)))
        throw std::invalid_argument("Number of samples must be power of 2");
    const size_t n = static_cast<size_t>(count);
    if (samples.size() < n || realOut.size() < n / 2 + 1 || imagOut.size() < n / 2 + 1)
        throw std::invalid_argument("Number of samples exceeds the buffer");
    if (Overlap(samples, realOut.first(n / 2 + 1)) || Overlap(samples, imagOut.first(n / 2 + 1)) ||
        Overlap(realOut.first(n / 2 + 1), imagOut.first(n / 2 + 1)))
        throw std::invalid_argument("Invalid argument");
    RealForward<true, true>(samples.data(), realOut.data(), imagOut.data(), NumberOfBitsNeeded(count));
}

void FFT::Norm(int count, std::span<const float> re, std::span<const float> im, std::span<float> out) {
    if (count <= 0) return;
    const size_t n = std::min({static_cast<size_t>(count), re.size(), im.size(), out.size()});
    for (size_t i = 0; i < n; ++i) out[i] = re[i] * re[i] + im[i] * im[i];
}

double FFT::PeakFrequency(int count, std::span<const float> power, double samplingRate, int& index, int min,
                          int max) {
    index = 0;
    if (count <= 0) return 0;
    if (max == 0) max = count / 2;
    max = std::min<int64_t>(max, static_cast<int64_t>(power.size()) - 1);
    double peak = -1;
    int best = -1;
    for (int i = std::max(min, 0); i <= max; ++i) {
        if (power[static_cast<size_t>(i)] > peak) {
            peak = power[static_cast<size_t>(i)];
            best = i;
        }
    }
    if (best < 0) return -1.0 * samplingRate / count;
    index = best;
    return static_cast<double>(best) * samplingRate / count;
}

double FFT::IndexToFrequency(int index, int count) {
    if (count <= 0 || index >= count) return 0;
    if (index <= count / 2) return static_cast<double>(index) / count;
    return -static_cast<double>(count - index) / count;
}

uint32_t FFT::NextPowerOfTwo(uint32_t x) {
    uint32_t v = x - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

int FFT::NumberOfBitsNeeded(int powerOfTwo) {
    if (powerOfTwo <= 0) return 0;
    int bits = 0;
    while ((1u << bits) < static_cast<uint32_t>(powerOfTwo)) ++bits;
    return bits;
}

uint32_t FFT::ReverseBits(uint32_t index, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

}  // namespace effects
