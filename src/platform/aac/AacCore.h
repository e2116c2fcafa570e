#pragma once
// Inside the aac_converter library (not for other folders): the encoder and decoder behind the C
// functions, also driven directly by the plug-ins. One thread at a time per object.
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace aacconv {

class Encoder {
public:
    // Null for a rate without an ADTS index, channels outside 1..6 or a codec that refuses.
    static std::unique_ptr<Encoder> Create(int rate, int channels, int quality);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    int Channels() const { return channels_; }
    int FrameSamples() const { return 1024 * channels_; }  // over all channels
    int MaxOutputBytes() const { return 768 * channels_ + 7; }

    // The next frame's planes, 1024 floats per channel, to be filled before SendFrame. Null when
    // the codec holds on to the previous frame and cannot give a writable one.
    float* Plane(int channel);
    // Sends the frame filled through Plane: its first `frames` frames are kept, the rest silenced.
    bool SendFrame(int frames);
    // No more input: the frames still held come out of Receive.
    bool SendEnd();
    // One ADTS frame into out: its size, 0 when the codec has none ready (or none left after
    // SendEnd), or AAC_ERR_SPACE / AAC_ERR_CODEC.
    int Receive(uint8_t* out, int capacity);

private:
    Encoder() = default;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 0;
    int rateIndex_ = 0;
    int64_t pts_ = 0;
};

class Decoder {
public:
    // Reads the rate and channels from the first frame's header; null when it is no whole frame or
    // names a rate or channel layout this decoder does not take.
    static std::unique_ptr<Decoder> Create(const uint8_t* frame, int size);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int Rate() const { return rate_; }
    int Channels() const { return outChannels_; }  // of the output: at most 2

    // Decodes exactly one frame into out (room for `capacity` samples over all channels): the
    // number of samples written, or AAC_ERR_FRAME / AAC_ERR_CODEC / AAC_ERR_SPACE.
    int Decode(const uint8_t* frame, int size, int16_t* out, int capacity);
    // Forgets what the codec holds, for a jump in the stream.
    void Flush();

private:
    Decoder() = default;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* swr_ = nullptr;
    int rate_ = 0;
    int inChannels_ = 0;
    int outChannels_ = 0;
};

}  // namespace aacconv
