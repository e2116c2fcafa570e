#pragma once
// Signals for the voice message tests and a measure of how well a decoded message keeps them:
// lossy coding changes samples, not the waveform's shape, so a kept signal correlates closely
// with its source at a small lag.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace voicetest {

// A voiced sound: a 150 Hz fundamental with falling harmonics, its loudness moving at 3 Hz as
// syllables do. Mono, -0.5..0.5.
inline std::vector<float> SpeechLike(int rate, double seconds) {
    const size_t n = static_cast<size_t>(rate * seconds);
    std::vector<float> out(n);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * pi * 150.0 * h * t) / h;
        const double envelope = 0.55 + 0.45 * std::sin(2 * pi * 3.0 * t);
        out[i] = static_cast<float>(0.2 * envelope * v);
    }
    return out;
}

// The largest normalised correlation of b against a over lags -maxLag..maxLag (b shifted later by
// lag), over the samples both hold; lagOut gets the lag where it peaks.
inline double BestCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag, int* lagOut = nullptr) {
    double best = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(b.size())) continue;
            ab += a[i] * b[static_cast<size_t>(j)];
            aa += a[i] * a[i];
            bb += b[static_cast<size_t>(j)] * b[static_cast<size_t>(j)];
        }
        const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
        if (c > best) {
            best = c;
            if (lagOut) *lagOut = lag;
        }
    }
    return best;
}

}  // namespace voicetest
