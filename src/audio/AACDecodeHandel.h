#pragma once
// AACDecodeHandel: the owner of one native AAC decoder of the library "aac_converter", and the
// ADTS frame tests and cutter that the players use.
//
// Start decodes the first frame once and drops the output (priming: the codec's overlap is then
// filled), and DecodeFrameBuffer starts with its frame when not working yet, so that frame is
// decoded twice and the second output returned. The output buffer (4096 bytes: 1024 samples of up
// to two channels) is made with the instance and reused: a returned frame is valid until the next
// call. A missing library or function throws std::runtime_error from the first call that needs
// it. One thread at a time; the static functions are free of state.
#include <cstdint>
#include <istream>
#include <vector>

namespace Base {

class AACDecodeHandel {
public:
    static constexpr const char* ConverterDLL = "aac_converter";
    static constexpr int kOutputBytes = 4096;
    static constexpr int kFrameBufferBytes = 8191;  // the largest 13-bit frame length

    AACDecodeHandel();
    ~AACDecodeHandel();
    AACDecodeHandel(const AACDecodeHandel&) = delete;
    AACDecodeHandel& operator=(const AACDecodeHandel&) = delete;

    void Start(const uint8_t* frame, int size);
    // Null when there is no decoder; otherwise the output buffer, of which outsize bytes are the
    // decoded PCM (0 after a frame the decoder refused).
    const uint8_t* DecodeFrameBuffer(const uint8_t* frame, int size, int& outsize);
    void Stop();

    int SampleRate() const { return _sampleRate; }
    int Channel() const { return _channel; }
    bool IsWorking() const { return _decodeing; }

    // size >= 7, bytes not null, byte 0 = 0xFF, byte 1 >= 0xF0, byte 6 = 0xFC, and the header's frame
    // length not above size.
    static bool CheckIsADTSFrame(const uint8_t* bytes, int size);
    // Cuts the next frame from the stream into buffer (made at least kFrameBufferBytes long):
    // bytes that start no header are skipped one at a time. Returns the frame's length, header
    // included, or 0 at the end of the stream or for a frame cut short by it (the position then
    // stays at that frame's header). 0 for a null stream.
    static int GetOneADTSFrame(std::istream* stream, std::vector<uint8_t>& buffer);

private:
    void* _decoder = nullptr;
    void (*_endDecode)(void*) = nullptr;  // of the library that made _decoder: ending never throws
    int _sampleRate = 0;
    int _channel = 0;
    bool _decodeing = false;
    uint8_t _outputBuffer[kOutputBytes] = {};
};

}  // namespace Base
