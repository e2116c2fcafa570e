#pragma once
// AACEncodeHandel: the owner of one native AAC encoder of the library "aac_converter".
// Creating it stores the format; the native encoder starts at Start, or at the first
// EncodeFrameBuffer. The output buffer (twice the encoder's largest frame) is made at Start and
// reused by every frame: a returned frame is valid until the next call. Stop ends the native
// encoder; a later Start gets a new one.
//
// A missing library or function throws std::runtime_error from the first call that needs it.
// One thread at a time.
#include <cstdint>
#include <memory>

namespace Base {

class AACEncodeHandel {
public:
    static constexpr const char* ConverterDLL = "aac_converter";

    AACEncodeHandel(int sampleRate, int channel, int quality);
    ~AACEncodeHandel();
    AACEncodeHandel(const AACEncodeHandel&) = delete;
    AACEncodeHandel& operator=(const AACEncodeHandel&) = delete;

    void Start();
    // One frame's input (SamplePerFrame() * 2 bytes; less is padded with silence). Null when there
    // is no encoder; otherwise the output buffer, of which outsize bytes are the frame (0 while
    // the encoder looks ahead, or after a native failure).
    const uint8_t* EncodeFrameBuffer(const uint8_t* input, int length, int leftSize, int& outsize);
    void Stop();

    int SamplePerFrame() const { return _samplePerFrame; }
    int Channel() const { return _channel; }
    bool IsWorking() const { return _encodeing; }

private:
    int _sampleRate;
    int _channel;
    int _quality;
    int _samplePerFrame = 0;
    int _maxOutPutBytes = 0;
    void* _encoder = nullptr;
    void (*_endEncode)(void*) = nullptr;  // of the library that made _encoder: ending never throws
    bool _encodeing = false;
    std::unique_ptr<uint8_t[]> _outputBuffer;
};

}  // namespace Base
