#pragma once
// The mixer's plug-in interface: the descriptions that plug-in libraries export for the mixer to
// register. A description is plain data with function pointers; the library keeps it alive for
// the life of the process, and the mixer never copies or frees it.
//
// Codec plug-ins open sounds. System::RegisterCodec keeps them in ascending priority; opening a
// file tries each in that order before the mixer's own decoders. open reads the file through
// fileRead/fileSeek, fills channels, frequency, format and lengthPcm and returns Ok, or returns
// ErrFormat for a file that is not its kind (the next codec is tried) or another error for a
// file of its kind that is broken (the open fails with it). read then delivers interleaved
// 16-bit PCM; bytesRead = 0 means the end. setPosition (optional) moves to a PCM frame; close
// frees pluginData. Each opened sound (and each channel of a streamed sound) gets its own state.
//
// Output plug-ins take the mixer's output. System::RegisterOutput and SetOutputPlugin make one
// the system's output, which is never real-time: System::Update mixes and hands every block to
// write (interleaved float, OutputState::channels channels at OutputState::rate). init gets the
// extra driver data given to System::Init; close ends the output. An output that wrote to a file
// and failed a write discards what it wrote at close: nothing half-written stays under the name
// the caller asked for.
#include <cstdint>

#include "platform/mixer/MixerTypes.h"

namespace mixer {

struct CodecState {
    void* pluginData = nullptr;   // the plug-in's own state
    void* fileHandle = nullptr;   // the mixer's file, read through fileRead/fileSeek
    uint32_t fileSize = 0;
    int channels = 0;             // filled by open
    int frequency = 0;
    SoundFormat format = SoundFormat::None;
    uint32_t lengthPcm = 0;       // 0 when the codec cannot tell without decoding
    Result (*fileRead)(CodecState* state, void* buffer, uint32_t size, uint32_t* bytesRead) = nullptr;
    Result (*fileSeek)(CodecState* state, uint32_t position) = nullptr;
};

struct CodecDescription {
    const char* name = nullptr;
    uint32_t version = 0;
    Result (*open)(CodecState* state, Mode mode) = nullptr;
    Result (*close)(CodecState* state) = nullptr;
    Result (*read)(CodecState* state, void* buffer, uint32_t bytes, uint32_t* bytesRead) = nullptr;
    Result (*setPosition)(CodecState* state, uint32_t pcm) = nullptr;
};

struct OutputState {
    void* pluginData = nullptr;   // the plug-in's own state
    int rate = 0;                 // of the blocks write receives
    int channels = 2;
};

struct OutputDescription {
    const char* name = nullptr;
    uint32_t version = 0;
    Result (*init)(OutputState* state, const void* extraDriverData) = nullptr;
    Result (*write)(OutputState* state, const float* interleaved, int frames) = nullptr;
    Result (*close)(OutputState* state) = nullptr;
};

}  // namespace mixer
