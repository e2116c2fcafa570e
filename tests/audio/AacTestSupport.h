#pragma once
// Shared by the AAC tests: speech-like test audio, encoding it into ADTS frames through the
// encoder handle, and the signal-to-noise ratio of a decoded copy at its best alignment.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/AACEncodeHandel.h"

namespace aactest {

// A voiced sound: a 140 Hz fundamental with falling harmonics, its loudness moving at 3 Hz like
// syllables, and a little noise (fixed seed).
inline std::vector<int16_t> SpeechLike(double seconds, int rate, int channels = 1) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 140.0 * h * t + h) / h;
        v *= 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
        seed = seed * 1664525u + 1013904223u;
        v += (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(v * 6000));
    }
    return out;
}

// Every frame the encoder gives for the samples, in order, each its own copy.
inline std::vector<std::vector<uint8_t>> EncodeFrames(const std::vector<int16_t>& pcm, int rate, int channels,
                                                      int quality = 70) {
    Base::AACEncodeHandel encoder(rate, channels, quality);
    encoder.Start();
    std::vector<std::vector<uint8_t>> frames;
    const size_t step = static_cast<size_t>(encoder.SamplePerFrame());
    if (step == 0) return frames;
    for (size_t at = 0; at < pcm.size(); at += step) {
        const size_t n = std::min(step, pcm.size() - at);
        int outsize = 0;
        const uint8_t* out = encoder.EncodeFrameBuffer(reinterpret_cast<const uint8_t*>(pcm.data() + at),
                                                       static_cast<int>(n * 2), static_cast<int>(n * 2), outsize);
        if (out && outsize > 0) frames.emplace_back(out, out + outsize);
    }
    encoder.Stop();
    return frames;
}

// SNR in dB of `decoded` against `reference`, at the delay (0 to maxDelay samples) where it is best,
// over the reference's middle (the ends are where codecs fade in and out).
inline double BestSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int maxDelay) {
    const size_t from = reference.size() / 10, to = reference.size() * 9 / 10;
    double best = -1e9;
    for (int d = 0; d <= maxDelay; ++d) {
        if (to + static_cast<size_t>(d) > decoded.size()) break;
        double signal = 0, noise = 0;
        for (size_t i = from; i < to; ++i) {
            const double r = reference[i], e = decoded[i + static_cast<size_t>(d)] - r;
            signal += r * r;
            noise += e * e;
        }
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return best;
}

}  // namespace aactest
