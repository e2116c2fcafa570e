// A stream of ADTS frames as the players cut it: any bytes. Every frame cut must pass the header
// test with its own length and fit the frame buffer; the cutter must move forward and end.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AACDecodeHandel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<uint8_t> buffer;
    size_t cut = 0;
    for (;;) {
        const std::streamoff before = stream.tellg();
        const int length = Base::AACDecodeHandel::GetOneADTSFrame(&stream, buffer);
        if (length == 0) break;
        if (length < 7 || length > Base::AACDecodeHandel::kFrameBufferBytes || buffer.size() < 8191u) __builtin_trap();
        if (!Base::AACDecodeHandel::CheckIsADTSFrame(buffer.data(), length)) __builtin_trap();
        if (stream.tellg() <= before) __builtin_trap();
        cut += static_cast<size_t>(length);
        if (cut > size) __builtin_trap();
    }
    return 0;
}
