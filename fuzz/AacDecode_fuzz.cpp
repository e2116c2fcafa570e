// The AAC decoder's entry, as frames from the network or a file reach it: the first frame starts
// the decoder and every piece after it is decoded, whatever it holds. The first input byte sets
// the piece size (0: each piece is the length its header claims). Then the whole input is opened
// as a file by the ADTS codec plug-in and read to its end. Outputs must stay within their bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/aac/AacConverter.h"
#include "platform/aac/AdtsHeader.h"
#include "platform/mixer/Plugins.h"

namespace {

struct Memory {
    const uint8_t* data;
    uint32_t size;
    uint32_t at = 0;
};

mixer::Result Read(mixer::CodecState* s, void* buffer, uint32_t size, uint32_t* got) {
    auto* m = static_cast<Memory*>(s->fileHandle);
    const uint32_t n = size < m->size - m->at ? size : m->size - m->at;
    if (n > 0) std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    *got = n;
    return mixer::Result::Ok;
}

mixer::Result Seek(mixer::CodecState* s, uint32_t position) {
    auto* m = static_cast<Memory*>(s->fileHandle);
    if (position > m->size) return mixer::Result::ErrInvalidParam;
    m->at = position;
    return mixer::Result::Ok;
}

void DecodePieces(const uint8_t* data, size_t size, size_t piece) {
    int rate = 0, channels = 0;
    void* decoder = StartDecode(data, static_cast<int>(size), &rate, &channels);
    if (!decoder) return;
    if (rate <= 0 || channels < 1 || channels > 2) __builtin_trap();
    std::vector<uint8_t> out(AAC_MAX_DECODED_BYTES);
    for (size_t at = 0; at < size;) {
        size_t n = piece;
        if (n == 0) n = size - at >= 7 ? static_cast<size_t>(adts::FrameLength(data + at)) : size - at;
        if (n == 0 || n > size - at) n = size - at;
        int outSize = -1;
        const int r = DecodeOneFrame(decoder, data + at, static_cast<int>(n), out.data(), &outSize);
        if (outSize < 0 || outSize > AAC_MAX_DECODED_BYTES || outSize % 2 != 0 || (r != AAC_OK && outSize != 0))
            __builtin_trap();
        at += n;
    }
    EndDecode(decoder);
}

void ReadAsFile(const uint8_t* data, size_t size) {
    Memory memory{data, static_cast<uint32_t>(size)};
    mixer::CodecState state;
    state.fileHandle = &memory;
    state.fileSize = memory.size;
    state.fileRead = Read;
    state.fileSeek = Seek;
    const mixer::CodecDescription* codec = AacConverterAacCodec();
    if (codec->open(&state, mixer::mode::Default) != mixer::Result::Ok) {
        if (state.pluginData) codec->close(&state);
        return;
    }
    std::vector<int16_t> pcm(4096);
    uint64_t total = 0;
    for (;;) {
        uint32_t got = 0;
        if (codec->read(&state, pcm.data(), static_cast<uint32_t>(pcm.size() * 2), &got) != mixer::Result::Ok || got == 0) break;
        if (got > pcm.size() * 2) __builtin_trap();
        total += got / 2;
    }
    if (total > static_cast<uint64_t>(state.lengthPcm) * static_cast<uint64_t>(state.channels)) __builtin_trap();
    codec->setPosition(&state, state.lengthPcm / 2);
    codec->close(&state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const size_t piece = data[0] % 32 == 0 ? 0 : static_cast<size_t>(data[0]) * 8;
    DecodePieces(data + 1, size - 1, piece);
    ReadAsFile(data + 1, size - 1);
    return 0;
}
