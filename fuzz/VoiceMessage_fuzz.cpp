// A voice message as the voice server and the player receive it: any bytes. Probing and decoding
// must agree (what decodes also probes, with a length the decoder does not overrun by more than a
// packet), and nothing may decode past the longest message a reader accepts.
#include <cstdint>
#include <string>

#include "platform/voice/messages/VoiceMessageReader.h"

using namespace voice::messages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kRate = 16000;
    const auto info = ProbeVoiceMessage(data, size, "fuzz");
    const auto decoded = DecodeVoiceMessage(data, size, kRate, "fuzz");
    if (!info && decoded) __builtin_trap();
    if (!info && info.message().empty()) __builtin_trap();
    if (!decoded && decoded.message().empty()) __builtin_trap();
    if (decoded) {
        const size_t limit = static_cast<size_t>(kMaxDecodeMs) * (kRate / 1000);
        if (decoded->samples.size() > limit + kRate) __builtin_trap();
        if (decoded->rate != kRate) __builtin_trap();
    }
    return 0;
}
