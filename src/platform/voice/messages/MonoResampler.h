#pragma once
// Inside the voice messages library: mono float resampling over libswresample, shared by the
// writer (microphone rate to the encoder's) and the reader (Opus's 48 kHz to the rate asked for).
// Equal rates pass the samples through untouched.
#include <cstddef>
#include <vector>

#include "platform/sys/Result.h"

struct SwrContext;

namespace voice::messages {

class MonoResampler {
public:
    static sys::Result<MonoResampler> Create(int inRate, int outRate);
    MonoResampler(MonoResampler&& other) noexcept;
    MonoResampler& operator=(MonoResampler&& other) noexcept;
    ~MonoResampler();

    // Appends the output for these input samples to out.
    sys::Result<> Push(const float* in, size_t count, std::vector<float>& out);
    // Appends what the filter still holds; Push may not follow.
    sys::Result<> Flush(std::vector<float>& out);

private:
    MonoResampler(int inRate, int outRate, SwrContext* swr) : inRate_(inRate), outRate_(outRate), swr_(swr) {}
    sys::Result<> Convert(const float* in, size_t count, std::vector<float>& out);
    int inRate_;
    int outRate_;
    SwrContext* swr_;  // null when the rates are equal
};

// Opus codes these rates natively; others go through a resampler to 48 kHz.
bool IsOpusRate(int rate);

}  // namespace voice::messages
