/*
 * Generates stereo audio from a callback and writes it as an encoded file. EncodeAudio sets up the
 * codec context and the output container, then loops: fill a frame sample by sample, send it to
 * the encoder, and move the packets that are ready into the file. An empty frame at the end
 * flushes what the encoder still holds, and the trailer follows. One flag, ok, carries the first
 * setup or frame failure forward, so the loop stops while the cleanup still runs.
 */
#include "support/AudioEncoder.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace testsupport {
namespace {

// The first sample format the encoder offers that WriteSample fills.
AVSampleFormat ChooseFormat(const AVCodec* codec) {
    // The list ends with AV_SAMPLE_FMT_NONE and may be null, in which case the fallback below
    // applies.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_S16)
            return *f;
    return AV_SAMPLE_FMT_FLTP;
}

// Planar formats keep one buffer per channel, while packed ones interleave both in data[0]: frame
// 3 of channel 1 lands at index 2 * 3 + 1 = 7. For the 16-bit formats 0.5 becomes 16383, the cast
// cutting off the fraction. False means a format without a case here.
bool WriteSample(AVFrame* frame, AVSampleFormat format, int i, int c, float v) {
    switch (format) {
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = v; return true;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[2 * i + c] = v; return true;
        case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = static_cast<int16_t>(v * 32767); return true;
        case AV_SAMPLE_FMT_S16:
            reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(v * 32767);
            return true;
        default: return false;
    }
}

}  // namespace

bool EncodeAudio(const std::string& path, const char* encoderName, const char* muxer, int frames, int bitRate,
                 const std::function<float(int frame, int channel)>& sample) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) return false;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, muxer, path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kEncodeRate;
    ctx->sample_fmt = ChooseFormat(codec);
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = bitRate;
    ctx->time_base = AVRational{1, kEncodeRate};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, ctx) >= 0 &&
              avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    st->time_base = ctx->time_base;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Encoders that accept frames of any length report a frame_size of 0.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(fmt, packet);
        }
    };
    // The last frame may be short: 2500 frames at a size of 1024 go out as 1024, 1024 and 452.
    for (int at = 0; ok && at < frames; at += frameSize) {
        frame->nb_samples = std::min(frameSize, frames - at);
        frame->format = ctx->sample_fmt;
        frame->sample_rate = kEncodeRate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->pts = at;
        // The buffer is sized from nb_samples, format and ch_layout, so those must be set first.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int i = 0; ok && i < frame->nb_samples; ++i)
            for (int c = 0; ok && c < 2; ++c) ok = WriteSample(frame, ctx->sample_fmt, i, c, sample(at + i, c));
        ok = ok && avcodec_send_frame(ctx, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that input is over, which releases its delayed packets to the
    // drain below.
    avcodec_send_frame(ctx, nullptr);
    drain();
    if (ok) ok = av_write_trailer(fmt) >= 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    // pb stays null when setup stopped before the file was opened.
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

}  // namespace testsupport
