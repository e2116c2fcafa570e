#pragma once
// The native library "aac_converter" (libaac_converter.so): an AAC-LC encoder and decoder that
// write and read ADTS frames, and four plug-in descriptions for the mixer (platform/mixer/Plugins.h).
// Nothing links it; the client opens it by name at run time, like libpatch.so.
//
// Encoder. StartEncode(rate, channels, quality, &frameSamples, &maxOutputBytes) gives a handle, or
// null for a rate AAC has no index for, a channel count outside 1..6 or a failing codec. Input is
// interleaved signed 16-bit PCM; one frame's input is frameSamples (1024 per channel) samples, i.e.
// frameSamples * 2 bytes, and a shorter input is padded with silence. Each successful
// EncodeOneFrame writes at most one complete ADTS frame (7-byte header without CRC, byte 6 = 0xFC)
// of at most maxOutputBytes bytes; the encoder looks one frame ahead, so the first call gives 0
// bytes and every later call the frame before its own. Quality is the bit rate in kbit/s per
// channel, held to 8..320 (the callers' 70 gives 70 kbit/s for mono). leftSize is accepted and not
// used: the look-ahead frame still in the encoder when it is ended is dropped.
//
// Decoder. StartDecode reads the rate and channel count from the first frame's header and gives a
// handle, or null when that is no valid ADTS frame. DecodeOneFrame takes exactly one frame and writes
// interleaved signed 16-bit PCM, 1024 samples per channel, at most 4096 bytes: streams of more than
// two channels come out as stereo (the channel count StartDecode reports). A frame whose header is
// broken, does not fit in the input, or names another rate or channel count than the first frame is
// refused with AAC_ERR_FRAME, and the decoder stays usable for the next one.
//
// Results: 0 for success, a negative AAC_ERR_* otherwise; output sizes are 0 after a failure.
// Handles are not thread-safe (one thread at a time); different handles share nothing.
//
// Plug-ins, each description static and valid for the life of the process:
//   AacConverterPcmCodec()   codec: raw voice files, "PCM", one byte channel count (1 or 2), the
//                            rate as 32-bit little-endian, then signed 16-bit little-endian PCM
//   AacConverterAacCodec()   codec: ADTS streams (garbage before and between frames is skipped)
//   AacConverterAacOutput()  output: an ADTS file at `quality` as above
//   AacConverterMp3Output()  output: an MP3 file through LAME; quality is LAME's VBR quality, 0
//                            (best) to 9, with a LAME tag that gives players the exact length
// Both outputs take an AacOutputInfo as their extra driver data. The file is written beside its
// path as "<path>.part" and put in place (synced) when the output closes after every write
// succeeded; after a failed write (a full disk) the partial file is removed and the path is left
// as it was.
#include <stdint.h>

#ifdef __cplusplus
namespace mixer {
struct CodecDescription;
struct OutputDescription;
}  // namespace mixer
extern "C" {
#define AAC_API __attribute__((visibility("default")))
#endif

enum AacConverterResult {
    AAC_OK = 0,
    AAC_ERR_ARGUMENT = -1,   // a null handle or buffer, a negative size
    AAC_ERR_FRAME = -2,      // the input is not one whole, matching ADTS frame
    AAC_ERR_CODEC = -3,      // the codec refused the data
    AAC_ERR_SPACE = -4,      // the output would exceed the buffer the caller gave
};

// The output plug-ins' extra driver data.
struct AacOutputInfo {
    int32_t frequency;
    int32_t channels;  // 1 or 2
    int32_t quality;
    const char* path;
};

AAC_API void* StartEncode(int sampleRate, int channels, int quality, int* frameSamples, int* maxOutputBytes);
AAC_API int EncodeOneFrame(void* encoder, const unsigned char* input, int inputSize, int maxOutputBytes, int leftSize,
                           unsigned char* output, int* outputSize);
AAC_API void EndEncode(void* encoder);

AAC_API void* StartDecode(const unsigned char* frame, int frameSize, int* sampleRate, int* channels);
AAC_API int DecodeOneFrame(void* decoder, const unsigned char* input, int inputSize, unsigned char* output,
                           int* outputSize);
AAC_API void EndDecode(void* decoder);

#ifdef __cplusplus
AAC_API const mixer::CodecDescription* AacConverterPcmCodec();
AAC_API const mixer::CodecDescription* AacConverterAacCodec();
AAC_API const mixer::OutputDescription* AacConverterAacOutput();
AAC_API const mixer::OutputDescription* AacConverterMp3Output();
}
#endif

// The largest decoded frame, in bytes (1024 samples, two channels, 16 bits).
#define AAC_MAX_DECODED_BYTES 4096
