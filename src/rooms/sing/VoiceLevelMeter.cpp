/*
 * Turns 16-bit blocks into floats while summing their magnitudes, and turns the sums into a 0..1
 * level on request. Convert adds to two shared atomics that Read swaps for zero, so neither thread
 * takes a lock.
 */
#include "rooms/sing/VoiceLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

size_t VoiceLevelMeter::Convert(const uint8_t* pcm, int length, float* out) {
    if (!pcm || length < 2) return 0;
    // An odd last byte is left out: 5 bytes give 2 samples. The caller's out needs room for this
    // many floats.
    const size_t count = static_cast<size_t>(length) / 2;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        int16_t s = 0;
        std::memcpy(&s, pcm + 2 * i, 2);
        out[i] = static_cast<float>(s) / 32767.0f;
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        sum += static_cast<uint64_t>(std::abs(static_cast<int>(s)));
    }
    _sumVolume.fetch_add(sum, std::memory_order_relaxed);
    _sumcnt.fetch_add(count, std::memory_order_relaxed);
    return count;
}

float VoiceLevelMeter::Read() {
    if (_sumVolume.load(std::memory_order_relaxed) == 0 || _sumcnt.load(std::memory_order_relaxed) == 0) return 0.0f;
    const uint64_t sum = _sumVolume.exchange(0, std::memory_order_relaxed);
    const uint64_t count = _sumcnt.exchange(0, std::memory_order_relaxed);
    if (sum == 0 || count == 0) return 0.0f;
    const double mean = static_cast<double>(sum) / static_cast<double>(count) / 32767.0;
    // A mean magnitude of about 3277 is a tenth of full scale, or -20 dB, and reads as about 0.33.
    // The upper limit matters for samples of -32768, whose ratio is just above 1.
    const double level = std::clamp(20.0 * std::log10(mean), -30.0, 0.0);
    return static_cast<float>((level + 30.0) / 30.0);
}

void VoiceLevelMeter::Reset() {
    _sumVolume.store(0, std::memory_order_relaxed);
    _sumcnt.store(0, std::memory_order_relaxed);
}
