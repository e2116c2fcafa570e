#pragma once
// Shared by the AAC tests: speech-like test audio, encoding it into ADTS frames through the
// encoder handle, and the signal-to-noise ratio of a decoded copy at its best alignment.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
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

// What ffprobe makes of a file: its container's name, its duration in seconds (for ADTS, which
// has no duration field, counted as packets * 1024 / rate), and the stream's codec and rate.
struct Probe {
    std::string format, codec;
    double seconds = 0;
    int rate = 0;
};

inline std::string Run(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

inline std::string Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 1;
    return text.substr(from, text.find('\n', from) - from);
}

inline Probe ProbeFile(const std::string& path) {
    const std::string text = Run("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                 "format=format_name,duration:stream=codec_name,sample_rate,nb_read_packets "
                                 "-of default=nw=1 '" + path + "' 2>/dev/null");
    Probe p;
    p.format = Field(text, "format_name");
    p.codec = Field(text, "codec_name");
    p.rate = std::atoi(Field(text, "sample_rate").c_str());
    if (p.format == "aac") {
        const int packets = std::atoi(Field(text, "nb_read_packets").c_str());
        p.seconds = p.rate > 0 ? packets * 1024.0 / p.rate : 0;
    } else {
        p.seconds = std::atof(Field(text, "duration").c_str());
    }
    return p;
}

// Offsets of the ADTS frames that make up the whole file back to back; empty when anything else is in it.
inline std::vector<size_t> FramesBackToBack(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> at;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes.size() - i < 7 || bytes[i] != 0xFF || bytes[i + 1] < 0xF0 || bytes[i + 6] != 0xFC) return {};
        const size_t length = static_cast<size_t>((bytes[i + 3] & 0x03) << 11 | bytes[i + 4] << 3 | bytes[i + 5] >> 5);
        if (length < 7 || i + length > bytes.size()) return {};
        at.push_back(i);
        i += length;
    }
    return at;
}

}  // namespace aactest
