#pragma once
// VoiceLevelMeter: how loud the player sings, for the sing rooms. Each mono block of 16-bit PCM
// becomes floats (s / 32767) for the pitch analysis, and |s| is summed; a reading gives the mean
// level since the previous reading on a 0..1 scale and starts the sums again.
//
// Level: a = mean |s| / 32767; 20 log10(a) limited to -30..0 dB; (dB + 30) / 30. Full scale gives 1,
// -15 dB gives 0.5, -30 dB or quieter 0; no samples since the last reading gives 0.
//
// Threads: Convert on the microphone worker, Read and Reset on the main thread. The sums are
// atomic and 64-bit (a 32-bit sum of a loud voice would wrap within seconds when nobody reads).
#include <atomic>
#include <cstddef>
#include <cstdint>

class VoiceLevelMeter {
public:
    // Writes length / 2 floats to out and adds their magnitudes; returns the count.
    size_t Convert(const uint8_t* pcm, int length, float* out);
    float Read();
    void Reset();

private:
    std::atomic<uint64_t> _sumVolume{0};
    std::atomic<uint64_t> _sumcnt{0};
};
