#pragma once
// RIFF WAVE files of 16-bit PCM or 32-bit float: written in one go, written as a stream (the
// WAV output), and read back (the recording file driver, tests).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mixer/Result.h"

namespace mixer {

struct WavData {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;  // interleaved, -1..1
};

// Writes interleaved 16-bit samples.
bool WriteWav16(const std::string& path, int frequency, int channels, const std::vector<int16_t>& samples);
// Reads 8/16/24/32-bit PCM or 32-bit float; anything else is ErrFormat, a broken file ErrFileBad.
Result ReadWav(const std::string& path, WavData& out);

// True when head (the first bytes of a file of fileSize bytes) is a RIFF WAVE header whose data
// chunk claims more bytes than the file holds.
bool WavIsCut(const uint8_t* head, size_t headLen, uint64_t fileSize);

// A WAV file written piece by piece; the header's sizes are fixed up on Close.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int frequency, int channels);
    // Interleaved floats, clipped and written as 16-bit.
    bool Write(const float* samples, size_t count);
    bool Close();

private:
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
    int frequency_ = 0;
    int channels_ = 0;
    std::vector<int16_t> scratch_;
};

}  // namespace mixer
