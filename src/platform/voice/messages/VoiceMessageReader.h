#pragma once
// Reads voice messages (Ogg Opus, as VoiceMessageWriter writes them and as other Ogg Opus encoders
// do) from a file or from bytes in memory.
//
// Probe checks the container and the Opus headers only; Decode decodes the whole message to mono
// float samples at the rate asked for (resampled from Opus's 48 kHz output). Anything that is not
// Ogg Opus is refused with a message that says so ("<name>: not an Ogg Opus voice message"), a
// damaged stream with one that says where decoding stopped. Input is never trusted: a message
// that would decode past kMaxDecodeMs is refused rather than decoded without end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/Result.h"

namespace voice::messages {

// Decoding stops with an error past this length (well above the recorder's limit, for messages
// from other encoders whose last page runs a little over).
inline constexpr int kMaxDecodeMs = 2 * 60000;

struct MessageInfo {
    int channels = 0;         // as coded in the stream
    int inputRate = 0;        // the rate the encoder was given, as its header says (0: unknown)
    uint64_t samples48k = 0;  // the message's length on Opus's 48 kHz clock
    int DurationMs() const { return static_cast<int>(samples48k / 48); }
};

struct DecodedMessage {
    int rate = 0;
    std::vector<float> samples;  // mono, -1..1
};

// name only labels errors (a file name or a file ID).
sys::Result<MessageInfo> ProbeVoiceMessage(const uint8_t* bytes, size_t size, const std::string& name);
sys::Result<MessageInfo> ProbeVoiceMessageFile(const std::string& path);

// rate: 8000 to 48000.
sys::Result<DecodedMessage> DecodeVoiceMessage(const uint8_t* bytes, size_t size, int rate, const std::string& name);
sys::Result<DecodedMessage> DecodeVoiceMessageFile(const std::string& path, int rate);

// The message's length in milliseconds, or 0 when the file is missing or not a voice message.
int VoiceMessageDurationMs(const std::string& path);

}  // namespace voice::messages
