// The codec plug-in for raw voice recordings: "PCM", a channel count byte (1 or 2), the sample
// rate as 32-bit little-endian, then signed 16-bit little-endian samples to the end of the file.
#include <cstring>

#include "platform/aac/AacConverter.h"
#include "platform/mixer/Plugins.h"

namespace {

using mixer::CodecState;
using mixer::Result;

constexpr uint32_t kHeaderBytes = 8;

uint32_t FrameBytes(const CodecState* s) { return static_cast<uint32_t>(s->channels) * 2; }

// Anything without the "PCM" mark is ErrFormat; a marked file with a short header or values out of
// range is ErrFileBad.
Result Open(CodecState* s, mixer::Mode) {
    uint8_t h[kHeaderBytes] = {};
    uint32_t got = 0;
    if (s->fileSeek(s, 0) != Result::Ok || s->fileRead(s, h, kHeaderBytes, &got) != Result::Ok) return Result::ErrFileBad;
    if (got < 3 || std::memcmp(h, "PCM", 3) != 0) return Result::ErrFormat;
    if (got < kHeaderBytes) return Result::ErrFileBad;
    // The top byte is widened to unsigned before the shift, as 128 or more would overflow an int.
    // 44 AC 00 00 reads as 44100.
    const uint32_t rate = h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<uint32_t>(h[7]) << 24);
    if (h[3] < 1 || h[3] > 2 || rate < 8000 || rate > 192000) return Result::ErrFileBad;
    s->channels = h[3];
    s->frequency = static_cast<int>(rate);
    s->format = mixer::SoundFormat::Pcm16;
    // Needs channels set above. A trailing partial frame is not counted: 4010 bytes in stereo give
    // 4002 / 4 = 1000 frames.
    s->lengthPcm = (s->fileSize - kHeaderBytes) / FrameBytes(s);
    return Result::Ok;
}

Result Close(CodecState*) { return Result::Ok; }

Result Read(CodecState* s, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    // Rounded down to whole frames, so channels stay aligned between reads: 1023 bytes in stereo
    // become 1020.
    return s->fileRead(s, buffer, bytes - bytes % FrameBytes(s), bytesRead);
}

Result SetPosition(CodecState* s, uint32_t pcm) {
    // The position equal to the length is allowed and means the end of the samples.
    if (pcm > s->lengthPcm) return Result::ErrInvalidParam;
    return s->fileSeek(s, kHeaderBytes + pcm * FrameBytes(s));
}

const mixer::CodecDescription kPcmCodec{"PCM voice recording", 1, Open, Close, Read, SetPosition};

}  // namespace

const mixer::CodecDescription* AacConverterPcmCodec() { return &kPcmCodec; }
