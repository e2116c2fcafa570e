/*
 * Turns samples into RIFF WAVE bytes and back, building header fields byte by byte, low byte
 * first. The one-shot writer knows its length up front, while the streaming writer puts down a
 * header with zero sizes, counts the bytes it appends and rewrites the header on closing. Reading
 * walks the chunks after the 12-byte RIFF header until it meets the data, and the cut check makes
 * the same walk over just the first bytes of a file.
 */
#include "platform/mixer/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mixer {
namespace {

void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Always 44 bytes, which lets a later header overwrite an earlier one exactly. The RIFF size
// leaves out its own first 8 bytes, hence 36 plus the data. Stereo at 44100 Hz gives 176400 bytes
// per second and 4 bytes per frame.
std::string Header(int frequency, int channels, uint32_t dataBytes) {
    std::string h;
    h += "RIFF";
    Put32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, static_cast<uint16_t>(channels));
    Put32(h, static_cast<uint32_t>(frequency));
    Put32(h, static_cast<uint32_t>(frequency * channels * 2));
    Put16(h, static_cast<uint16_t>(channels * 2));
    Put16(h, 16);
    h += "data";
    Put32(h, dataBytes);
    return h;
}

// Clamping comes first because a value past full scale would not fit 16 bits. 1.0 becomes 32767
// and -1.0 becomes -32767, so -32768 is never produced.
int16_t ToPcm16(float v) {
    const float c = std::clamp(v, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lrint(c * 32767.0f));
}

}  // namespace

bool WriteWav16(const std::string& path, int frequency, int channels, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    const std::string h = Header(frequency, channels, bytes);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    std::string body;
    body.reserve(bytes);
    for (int16_t v : samples) Put16(body, static_cast<uint16_t>(v));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    return static_cast<bool>(out);
}

Result ReadWav(const std::string& path, WavData& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result::ErrFileNotFound;
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12) return Result::ErrFileBad;
    if (std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return Result::ErrFormat;
    int formatTag = 0, bits = 0;
    // Errors returned before this point leave the caller's data untouched; later ones may leave
    // the format filled in without samples.
    out = WavData{};
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = Get32(&b[at + 4]);
        const unsigned char* body = &b[at + 8];
        const size_t avail = b.size() - (at + 8);
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return Result::ErrFileBad;
            formatTag = Get16(body);
            out.channels = Get16(body + 2);
            out.frequency = static_cast<int>(Get32(body + 4));
            bits = Get16(body + 14);
            // 0xFFFE marks the extensible layout, where the real format tag is the first two bytes
            // of the sub-format at offset 24.
            if (formatTag == 0xFFFE && size >= 26 && avail >= 26) formatTag = Get16(body + 24);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            // Still zero when no fmt chunk came before the data, so that order is refused.
            if (out.channels <= 0 || out.frequency <= 0) return Result::ErrFileBad;
            const bool isFloat = formatTag == 3 && bits == 32;
            if (!(formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !isFloat)
                return Result::ErrFormat;
            const size_t bytesPer = static_cast<size_t>(bits / 8);
            // A data chunk cut short is truncated: refuse it rather than guess.
            if (size > avail) return Result::ErrFileBad;
            // Counts samples across all channels, and a trailing partial sample is dropped: 5
            // bytes of 16-bit data give 2.
            const size_t count = size / bytesPer;
            out.samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* p = body + i * bytesPer;
                // 8-bit samples are unsigned around 128, so 0 reads as -1. 24-bit ones are shifted
                // into the top three bytes so that their sign lands in bit 31.
                float v = 0;
                if (isFloat) std::memcpy(&v, p, 4);
                else if (bits == 8) v = (static_cast<int>(p[0]) - 128) / 128.0f;
                else if (bits == 16) v = static_cast<int16_t>(Get16(p)) / 32768.0f;
                else if (bits == 24) v = static_cast<float>(static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24)) / 2147483648.0);
                else v = static_cast<float>(static_cast<int32_t>(Get32(p)) / 2147483648.0);
                out.samples[i] = v;
            }
            return Result::Ok;
        }
        at += 8 + size + (size & 1);
    }
    return Result::ErrFileBad;
}

// A data chunk at offset 36 claiming 1000 bytes needs 1044, so a 500-byte file is cut. If head
// ends before the data chunk's header, the answer is false.
bool WavIsCut(const uint8_t* head, size_t headLen, uint64_t fileSize) {
    if (headLen < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    size_t at = 12;
    while (at + 8 <= headLen) {
        const uint32_t size = Get32(head + at + 4);
        // 0 and all ones are what streaming writers leave when the length was not known.
        if (std::memcmp(head + at, "data", 4) == 0)
            return size != 0 && size != 0xFFFFFFFFu && at + 8 + static_cast<uint64_t>(size) > fileSize;
        at += 8 + size + (size & 1);
    }
    return false;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int frequency, int channels) {
    // Finishes the header of a file still open from an earlier call.
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    dataBytes_ = 0;
    frequency_ = frequency;
    channels_ = channels;
    const std::string h = Header(frequency, channels, 0);
    return std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

bool WavWriter::Write(const float* samples, size_t count) {
    if (!file_) return false;
    scratch_.resize(count);
    for (size_t i = 0; i < count; ++i) scratch_[i] = ToPcm16(samples[i]);
    // The byte count grows only after a complete write, so the final header leaves out a block
    // that failed.
    if (std::fwrite(scratch_.data(), 2, count, file_) != count) return false;
    dataBytes_ += static_cast<uint32_t>(count * 2);
    return true;
}

// True when nothing is open, so the destructor may follow an explicit call. The destructor drops
// the result; call this directly to learn of a failure.
bool WavWriter::Close() {
    if (!file_) return true;
    bool ok = std::fseek(file_, 0, SEEK_SET) == 0;
    const std::string h = Header(frequency_, channels_, dataBytes_);
    ok = ok && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    // fclose stands first so that the file is closed even after an earlier failure; it also
    // flushes, so a late write error shows up here.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    return ok;
}

}  // namespace mixer
