/*
 * Decodes AAC frames to PCM through a native decoder, and finds ADTS frames in memory or in a
 * stream. DecodeFrameBuffer starts the decoder when needed, and Start learns the sample rate and
 * channel count from the first frame. The two ADTS functions use no decoder, so frames can be cut
 * before one exists.
 */
#include "audio/AACDecodeHandel.h"

#include "audio/AacConverterLibrary.h"
#include "platform/aac/AdtsHeader.h"

namespace Base {

AACDecodeHandel::AACDecodeHandel() = default;

AACDecodeHandel::~AACDecodeHandel() {
    if (_decoder) _endDecode(_decoder);
}

void AACDecodeHandel::Start(const uint8_t* frame, int size) {
    // Fetched first because it may throw; the old decoder and the flags are then untouched.
    const auto& native = AacConverterLibrary::Functions();
    if (_decoder) _endDecode(_decoder);
    _endDecode = native.EndDecode;
    _decoder = native.StartDecode(frame, size, &_sampleRate, &_channel);
    if (!_decoder) return;
    int primed = 0;
    native.DecodeOneFrame(_decoder, frame, size, _outputBuffer, &primed);
    _decodeing = true;
}

const uint8_t* AACDecodeHandel::DecodeFrameBuffer(const uint8_t* frame, int size, int& outsize) {
    outsize = 0;
    // When Start gets no decoder on a new or stopped instance, the next frame tries again.
    if (!_decodeing) Start(frame, size);
    if (!_decoder) return nullptr;
    AacConverterLibrary::Functions().DecodeOneFrame(_decoder, frame, size, _outputBuffer, &outsize);
    return _outputBuffer;
}

void AACDecodeHandel::Stop() {
    _decodeing = false;
    if (!_decoder) return;
    _endDecode(_decoder);
    _decoder = nullptr;
}

bool AACDecodeHandel::CheckIsADTSFrame(const uint8_t* bytes, int size) {
    // The size is tested before the header is read, so a shorter buffer is not read past its end.
    if (!bytes || size < adts::kHeaderSize || !adts::HeaderBytesPass(bytes)) return false;
    return adts::FrameLength(bytes) <= size;
}

int AACDecodeHandel::GetOneADTSFrame(std::istream* stream, std::vector<uint8_t>& buffer) {
    if (!stream) return 0;
    if (buffer.size() < static_cast<size_t>(kFrameBufferBytes)) buffer.resize(kFrameBufferBytes);
    // End or failure flags left by an earlier read would make tellg fail.
    stream->clear();
    const std::streamoff start = stream->tellg();
    stream->seekg(0, std::ios::end);
    const std::streamoff end = stream->tellg();
    if (start < 0 || end < 0) return 0;
    stream->seekg(start);
    char* out = reinterpret_cast<char*>(buffer.data());
    // With junk in bytes 0 to 2 and a 200-byte frame at 3, three attempts fail, the fourth returns
    // 200, and the stream is left at 203 for the next call.
    for (std::streamoff at = start;; ++at) {
        const std::streamoff remaining = end - at;
        if (remaining < adts::kHeaderSize) {
            // Too few bytes for a header: the position stays at the first of them, so a later call
            // can resume there.
            stream->seekg(at);
            return 0;
        }
        stream->seekg(at);
        if (!stream->read(out, adts::kHeaderSize)) return 0;
        if (!adts::HeaderBytesPass(buffer.data())) continue;  // one byte beyond where this attempt began
        const int length = adts::FrameLength(buffer.data());
        // Back to the header, which is read again as part of the frame.
        stream->seekg(at);
        if (remaining < length) return 0;
        if (length < adts::kHeaderSize) {
            // A header that claims less than itself would be cut forever; step over its first byte.
            continue;
        }
        if (!stream->read(out, length)) return 0;
        return length;
    }
}

}  // namespace Base

