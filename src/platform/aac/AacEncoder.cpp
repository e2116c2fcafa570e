// The encoder: libavcodec's AAC-LC encoder, one 1024-sample frame in, raw AAC out, which gets the
// ADTS header here. The C functions of the encoder are at the end.
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "platform/aac/AacConverter.h"
#include "platform/aac/AacCore.h"
#include "platform/aac/AdtsHeader.h"

namespace aacconv {

// The log level is global to the process, so it is set once, however many encoders and decoders
// are created and from whichever threads.
void QuietCodecLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Returns null for a rate without an ADTS index, since Receive could not write a header for it.
// Any later failure destroys the half-built object, and the destructor frees what exists.
std::unique_ptr<Encoder> Encoder::Create(int rate, int channels, int quality) {
    QuietCodecLog();
    const int rateIndex = adts::RateIndex(rate);
    if (rateIndex < 0 || channels < 1 || channels > 6) return nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    std::unique_ptr<Encoder> e(new Encoder());
    e->channels_ = channels;
    e->rateIndex_ = rateIndex;
    e->ctx_ = avcodec_alloc_context3(codec);
    e->frame_ = av_frame_alloc();
    e->packet_ = av_packet_alloc();
    if (!e->ctx_ || !e->frame_ || !e->packet_) return nullptr;
    e->ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->ctx_->sample_rate = rate;
    av_channel_layout_default(&e->ctx_->ch_layout, channels);
    // Quality is kilobits per second for each channel, held to 8 to 320: 64 in stereo gives 64 *
    // 1000 * 2 = 128000 bits per second.
    e->ctx_->bit_rate = static_cast<int64_t>(std::clamp(quality, 8, 320)) * 1000 * channels;
    e->ctx_->profile = FF_PROFILE_AAC_LOW;
    e->ctx_->time_base = AVRational{1, rate};
    // SendFrame pads to, and the frame buffer holds, exactly 1024 samples, so a codec with another
    // frame size cannot be used.
    if (avcodec_open2(e->ctx_, codec, nullptr) < 0 || e->ctx_->frame_size != adts::kSamplesPerFrame) return nullptr;
    e->frame_->format = AV_SAMPLE_FMT_FLTP;
    e->frame_->nb_samples = adts::kSamplesPerFrame;
    e->frame_->sample_rate = rate;
    if (av_channel_layout_copy(&e->frame_->ch_layout, &e->ctx_->ch_layout) < 0) return nullptr;
    // The buffer size follows from the format, sample count and layout, so these must be set
    // first.
    if (av_frame_get_buffer(e->frame_, 0) < 0) return nullptr;
    return e;
}

Encoder::~Encoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

// The codec may still hold a reference to the last frame's buffer; making the frame writable then
// gives it a new one. Fetch the pointer anew for each frame and do not keep it past SendFrame.
float* Encoder::Plane(int channel) {
    if (channel < 0 || channel >= channels_ || av_frame_make_writable(frame_) < 0) return nullptr;
    return reinterpret_cast<float*>(frame_->extended_data[channel]);
}

// Takes the samples already placed through Plane. A short frame is filled up with silence: with
// 300 frames, samples 300 to 1023 of each channel become zero.
bool Encoder::SendFrame(int frames) {
    frames = std::clamp(frames, 0, adts::kSamplesPerFrame);
    if (av_frame_make_writable(frame_) < 0) return false;
    for (int c = 0; c < channels_; ++c) {
        auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
        std::fill(plane + frames, plane + adts::kSamplesPerFrame, 0.0f);
    }
    // With a time base of 1 / rate the timestamps count samples: 0, 1024, 2048 and so on.
    frame_->pts = pts_;
    pts_ += adts::kSamplesPerFrame;
    return avcodec_send_frame(ctx_, frame_) >= 0;
}

// A null frame tells the codec that the input has ended. Receive then returns the packets still
// held, and no more frames can be sent.
bool Encoder::SendEnd() { return avcodec_send_frame(ctx_, nullptr) >= 0; }

// Returns the size of one ADTS frame, or 0 when there is none now, either because more input is
// needed or because the codec is drained. Call it until 0 to collect everything.
int Encoder::Receive(uint8_t* out, int capacity) {
    const int r = avcodec_receive_packet(ctx_, packet_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return AAC_ERR_CODEC;
    const int size = packet_->size + adts::kHeaderSize;
    int result = AAC_ERR_SPACE;
    // The second limit is the 13-bit length field of the header, which counts the header too: a
    // payload of 300 bytes is stored as 307.
    if (size <= capacity && size <= adts::kMaxFrameLength) {
        adts::Write(out, rateIndex_, channels_, packet_->size);
        std::memcpy(out + adts::kHeaderSize, packet_->data, static_cast<size_t>(packet_->size));
        result = size;
    }
    av_packet_unref(packet_);
    return result;
}

}  // namespace aacconv

using aacconv::Encoder;

void* StartEncode(int sampleRate, int channels, int quality, int* frameSamples, int* maxOutputBytes) {
    std::unique_ptr<Encoder> e = Encoder::Create(sampleRate, channels, quality);
    if (frameSamples) *frameSamples = e ? e->FrameSamples() : 0;
    if (maxOutputBytes) *maxOutputBytes = e ? e->MaxOutputBytes() : 0;
    return e.release();
}

// An AAC_OK with an output size of 0 is normal, as the codec holds back its first input. Null
// input with size 0 encodes a frame of silence.
int EncodeOneFrame(void* encoder, const unsigned char* input, int inputSize, int maxOutputBytes, int leftSize,
                   unsigned char* output, int* outputSize) {
    (void)leftSize;
    if (outputSize) *outputSize = 0;
    auto* e = static_cast<Encoder*>(encoder);
    if (!e || (!input && inputSize > 0) || inputSize < 0 || !output || !outputSize || maxOutputBytes < 0)
        return AAC_ERR_ARGUMENT;
    const int channels = e->Channels();
    // Input past 1024 frames and a trailing partial frame are ignored; in stereo 4096 bytes fill
    // the frame.
    const int frames = std::min(inputSize / (2 * channels), adts::kSamplesPerFrame);
    for (int c = 0; c < channels; ++c) {
        float* plane = e->Plane(c);
        if (!plane) return AAC_ERR_CODEC;
        for (int i = 0; i < frames; ++i) {
            // Byte offset of an interleaved sample: in stereo, frame 3 of channel 1 is at (3 * 2 +
            // 1) * 2 = 14.
            const size_t at = (static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)) * 2;
            // Joined from single bytes, low byte first, so the input needs no alignment; FF FF
            // becomes 65535 and then -1.
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(input[at] | (input[at + 1] << 8)));
            plane[i] = static_cast<float>(sample) * (1.0f / 32768.0f);
        }
    }
    if (!e->SendFrame(frames)) return AAC_ERR_CODEC;
    const int got = e->Receive(output, maxOutputBytes);
    if (got < 0) return got;
    *outputSize = got;
    return AAC_OK;
}

void EndEncode(void* encoder) { delete static_cast<Encoder*>(encoder); }
