// The decoder: libavcodec's AAC decoder fed one ADTS frame at a time, its output converted to
// interleaved 16-bit PCM (and down to stereo for more channels) by libswresample. The C functions
// of the decoder are at the end.
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/aac/AacConverter.h"
#include "platform/aac/AacCore.h"
#include "platform/aac/AdtsHeader.h"

namespace aacconv {

// Defined beside the encoder; Decoder::Create and Encoder::Create both call it before they touch
// the codec library.
void QuietCodecLog();

// Only the header of the frame is read here. It fixes the rate and channel count that Decode then
// demands of each frame; to get this frame's own samples, it must also go through Decode.
std::unique_ptr<Decoder> Decoder::Create(const uint8_t* frame, int size) {
    QuietCodecLog();
    if (size < 0 || !adts::IsWholeFrame(frame, static_cast<size_t>(size))) return nullptr;
    const adts::Info info = adts::Read(frame);
    // Channel configuration 0 (layout given inside the stream) and 7 (eight channels) are not taken.
    if (info.rate == 0 || info.channels < 1 || info.channels > 6) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    std::unique_ptr<Decoder> d(new Decoder());
    d->rate_ = info.rate;
    d->inChannels_ = info.channels;
    d->outChannels_ = std::min(info.channels, 2);
    d->ctx_ = avcodec_alloc_context3(codec);
    d->frame_ = av_frame_alloc();
    d->packet_ = av_packet_alloc();
    // An early return destroys d, and the destructor frees whichever of the three were made.
    if (!d->ctx_ || !d->frame_ || !d->packet_) return nullptr;
    d->ctx_->sample_rate = info.rate;
    av_channel_layout_default(&d->ctx_->ch_layout, info.channels);
    if (avcodec_open2(d->ctx_, codec, nullptr) < 0) return nullptr;
    return d;
}

Decoder::~Decoder() {
    swr_free(&swr_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
}

// Drops what the codec carries over from earlier frames, for a jump in the stream. The converter
// and the expected format stay as they are.
void Decoder::Flush() { avcodec_flush_buffers(ctx_); }

// Returns the count of 16-bit values written over all output channels, which may be 0, or an error
// code, which DecodeOneFrame recognizes by its being below zero.
int Decoder::Decode(const uint8_t* frame, int size, int16_t* out, int capacity) {
    if (!frame || !out || size < 0 || capacity < 0) return AAC_ERR_ARGUMENT;
    if (!adts::IsWholeFrame(frame, static_cast<size_t>(size))) return AAC_ERR_FRAME;
    const adts::Info info = adts::Read(frame);
    if (info.rate != rate_ || info.channels != inChannels_) return AAC_ERR_FRAME;
    // The packet only borrows the caller's bytes, so its pointer is cleared again right after the
    // send. The cast is needed because the packet field is not const.
    packet_->data = const_cast<uint8_t*>(frame);
    // The length from the header, not size: bytes after the first frame are ignored.
    packet_->size = info.length;
    int r = avcodec_send_packet(ctx_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (r < 0) return AAC_ERR_CODEC;
    int written = 0;
    while ((r = avcodec_receive_frame(ctx_, frame_)) == 0) {
        // The decoded format can differ from the header's: with spectral band replication a header
        // rate of 22050 can decode at 44100. The converter is set up for one format, so such a
        // frame is refused.
        const bool sameFormat = frame_->sample_rate == rate_ && frame_->ch_layout.nb_channels == inChannels_;
        if (!sameFormat) {
            av_frame_unref(frame_);
            return AAC_ERR_FRAME;
        }
        // Made at the first decoded frame, because the codec's sample format is taken from that
        // frame. On failure swr_free also nulls the pointer, so a later call starts over.
        if (!swr_) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, outChannels_);
            const int ok = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &frame_->ch_layout,
                                               static_cast<AVSampleFormat>(frame_->format), rate_, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (ok < 0 || swr_init(swr_) < 0) {
                swr_free(&swr_);
                av_frame_unref(frame_);
                return AAC_ERR_CODEC;
            }
        }
        // Room is counted in samples per channel: 2048 free values in stereo make room for 1024.
        const int room = (capacity - written) / outChannels_;
        // Checked before converting, since swr_convert would keep samples that do not fit and put
        // them in front of the next frame's.
        if (frame_->nb_samples > room) {
            av_frame_unref(frame_);
            return AAC_ERR_SPACE;
        }
        auto* dst = reinterpret_cast<uint8_t*>(out + written);
        const int n = swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        av_frame_unref(frame_);
        if (n < 0) return AAC_ERR_CODEC;
        written += n * outChannels_;
    }
    // EAGAIN is the normal end of the loop: the codec wants the next packet.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return AAC_ERR_CODEC;
    return written;
}

}  // namespace aacconv

using aacconv::Decoder;

// On failure the handle is null and both values are 0. Otherwise the caller owns the handle until
// EndDecode.
void* StartDecode(const unsigned char* frame, int frameSize, int* sampleRate, int* channels) {
    std::unique_ptr<Decoder> d = Decoder::Create(frame, frameSize);
    if (sampleRate) *sampleRate = d ? d->Rate() : 0;
    if (channels) *channels = d ? d->Channels() : 0;
    return d.release();
}

int DecodeOneFrame(void* decoder, const unsigned char* input, int inputSize, unsigned char* output, int* outputSize) {
    if (outputSize) *outputSize = 0;
    auto* d = static_cast<Decoder*>(decoder);
    if (!d || !output || !outputSize) return AAC_ERR_ARGUMENT;
    // The output buffer is 4096 bytes, which need not be aligned for 16-bit samples.
    alignas(int16_t) uint8_t pcm[AAC_MAX_DECODED_BYTES];
    // The capacity is passed in 16-bit values, not bytes. A full stereo frame gives 2048 of them,
    // which the copy below turns back into 4096 bytes; on an error the output is left untouched.
    const int samples = d->Decode(input, inputSize, reinterpret_cast<int16_t*>(pcm), AAC_MAX_DECODED_BYTES / 2);
    if (samples < 0) return samples;
    std::copy(pcm, pcm + samples * 2, output);
    *outputSize = samples * 2;
    return AAC_OK;
}

void EndDecode(void* decoder) { delete static_cast<Decoder*>(decoder); }
