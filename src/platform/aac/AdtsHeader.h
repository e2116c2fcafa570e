#pragma once
// The 7-byte ADTS header without CRC (ISO/IEC 13818-7, 14496-3), as this system writes and tests it:
//
//   byte 0     sync word, high 8 bits: 0xFF
//   byte 1     sync word, low 4 bits (high nibble 0xF), then version, layer, protection absent
//   byte 2     profile (2 bits, LC = 1), sampling frequency index (4), private (1), channels bit 2
//   byte 3     channels bits 1-0, four flags, frame length bits 12-11
//   byte 4     frame length bits 10-3
//   byte 5     frame length bits 2-0, buffer fullness bits 10-6
//   byte 6     buffer fullness bits 5-0, raw data blocks - 1 (2 bits): 0xFC for "VBR, one block"
//
// The frame length counts the header. A frame this system accepts has byte 0 = 0xFF, byte 1 >= 0xF0
// and byte 6 = 0xFC, and its length is at least the header.
#include <stddef.h>
#include <stdint.h>

namespace adts {

inline constexpr int kHeaderSize = 7;
inline constexpr int kMaxFrameLength = 8191;  // 13 bits
inline constexpr int kSamplesPerFrame = 1024;  // per channel

inline bool HeaderBytesPass(const uint8_t* h) { return h[0] == 0xFF && h[1] >= 0xF0 && h[6] == 0xFC; }

inline int FrameLength(const uint8_t* h) { return ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5); }

// The sampling frequencies by index; indexes 13 to 15 name none.
inline constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The index of a rate; -1 for a rate AAC has no index for.
inline int RateIndex(int rate) {
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == rate) return i;
    return -1;
}

// The rate of an index; 0 for an index that names none.
inline int IndexRate(int index) { return index >= 0 && index < 13 ? kRates[index] : 0; }

struct Info {
    int rate = 0;      // 0 for a reserved index
    int channels = 0;  // 0: given inside the stream, which this system does not read
    int length = 0;
};

inline Info Read(const uint8_t* h) {
    Info info;
    info.rate = IndexRate((h[2] >> 2) & 0x0F);
    info.channels = ((h[2] & 0x01) << 2) | (h[3] >> 6);
    info.length = FrameLength(h);
    return info;
}

// A whole frame at the start of [data, data + size): the header passes and its length fits.
inline bool IsWholeFrame(const uint8_t* data, size_t size) {
    if (!data || size < static_cast<size_t>(kHeaderSize) || !HeaderBytesPass(data)) return false;
    const int length = FrameLength(data);
    return length >= kHeaderSize && static_cast<size_t>(length) <= size;
}

// Writes the header of an AAC-LC frame of payloadBytes bytes (MPEG-4, no CRC).
inline void Write(uint8_t* h, int rateIndex, int channels, int payloadBytes) {
    const int length = payloadBytes + kHeaderSize;
    constexpr int kFullness = 0x7FF;  // variable bit rate
    h[0] = 0xFF;
    h[1] = 0xF1;
    h[2] = static_cast<uint8_t>((1 << 6) | (rateIndex << 2) | ((channels >> 2) & 0x01));
    h[3] = static_cast<uint8_t>(((channels & 0x03) << 6) | ((length >> 11) & 0x03));
    h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    h[5] = static_cast<uint8_t>(((length & 0x07) << 5) | ((kFullness >> 6) & 0x1F));
    h[6] = static_cast<uint8_t>(((kFullness & 0x3F) << 2) | 0);
}

}  // namespace adts
