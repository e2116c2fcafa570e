#pragma once
// Writes a voice message: mono speech encoded with Opus in an Ogg stream (an .opus file as any Ogg
// Opus player reads it: the identification and comment headers, then one 20 ms packet per frame,
// granule positions on the 48 kHz clock, the encoder's look-ahead as pre-skip, and the last page's
// granule trimmed to the samples really given).
//
// Input is interleaved float PCM at any rate and channel count; it is mixed down to mono and, when
// the rate is not one Opus codes natively (8, 12, 16, 24, 48 kHz), resampled to 48 kHz.
//
// The file is written as "<path>.part" and renamed to its path by Finish, after a sync: a reader of
// the path sees a whole message or none. Abandon (and the destructor of an unfinished writer)
// removes the part file. The writer keeps at most maxMs of input; Write says how many frames it
// took, and Full tells that the limit is reached. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/Result.h"

namespace voice::messages {

// The longest voice message.
inline constexpr int kMaxMessageMs = 60000;

struct WriterOptions {
    int maxMs = kMaxMessageMs;
    int bitrate = 32000;  // bits per second
};

class VoiceMessageWriter {
public:
    // Opens "<path>.part" (its folder must exist) and sets up the encoder for input at
    // sampleRate with channels channels.
    static sys::Result<std::unique_ptr<VoiceMessageWriter>> Create(const std::string& path, int sampleRate,
                                                                    int channels, WriterOptions options = {});
    ~VoiceMessageWriter();
    VoiceMessageWriter(const VoiceMessageWriter&) = delete;
    VoiceMessageWriter& operator=(const VoiceMessageWriter&) = delete;

    // Takes up to `frames` frames (interleaved, channels per frame); returns how many it took,
    // fewer only when the length limit was reached. An error leaves the writer unusable.
    sys::Result<size_t> Write(const float* interleaved, size_t frames);
    sys::Result<size_t> Write(const int16_t* interleaved, size_t frames);
    bool Full() const;
    // Input frames taken so far, and their length in milliseconds.
    uint64_t FramesWritten() const;
    int DurationMs() const;

    // Encodes what is left, ends the stream, syncs and publishes the file under its path.
    sys::Result<> Finish();
    // Drops the part file; nothing appears under the path.
    void Abandon();

    const std::string& path() const;

private:
    struct State;
    explicit VoiceMessageWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace voice::messages
