// Decoding a 3-minute stereo MP3 to PCM through a Sound opened as a sample (the sound manager's
// whole-file decode), against the ffmpeg command line decoding the same file to raw PCM. The MP3
// is made here with libavcodec's MP3 encoder; without that encoder or the ffmpeg program the
// benchmark says so instead of giving a figure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Bench.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;

// A chord that moves every second, so that the encoder has real work; false when the encoder is
// missing or a step fails.
bool EncodeMp3(const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) return false;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp3", path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kRate;
    // The first format the encoder offers that the writer below fills.
    ctx->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE && ctx->sample_fmt == AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_S16) ctx->sample_fmt = *f;
    if (ctx->sample_fmt == AV_SAMPLE_FMT_NONE) ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = 192000;
    ctx->time_base = AVRational{1, kRate};
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, ctx) >= 0 &&
              avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    st->time_base = ctx->time_base;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1152;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(fmt, packet);
        }
    };
    const int total = kRate * kSeconds;
    for (int at = 0; ok && at < total; at += frameSize) {
        frame->nb_samples = std::min(frameSize, total - at);
        frame->format = ctx->sample_fmt;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->pts = at;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int i = 0; ok && i < frame->nb_samples; ++i) {
            const double t = static_cast<double>(at + i) / kRate;
            const double root = 220.0 * std::pow(2.0, static_cast<int>(t) % 12 / 12.0);
            for (int c = 0; c < 2; ++c) {
                const double v = 0.3 * std::sin(2 * M_PI * root * (c ? 1.5 : 1.0) * t) +
                                 0.15 * std::sin(2 * M_PI * root * 2.0 * t);
                switch (ctx->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v); break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame->data[c])[i] = static_cast<int16_t>(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(v * 32767);
                        break;
                    default: ok = false;
                }
            }
        }
        ok = ok && avcodec_send_frame(ctx, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    if (ok) ok = av_write_trailer(fmt) >= 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

bool HaveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

}  // namespace

ZORV_BENCH(sound_decode_mp3) {
    const std::string name = "Sound decode, 3 min MP3 as sample";
    const std::string path = (std::filesystem::temp_directory_path() / "zorv_sound_decode_bench.mp3").string();
    if (!EncodeMp3(path)) {
        bench::Note(name, "no MP3 encoder in this libavcodec: nothing to decode");
        return;
    }
    Base::SoundManager& manager = Base::SoundManager::Instance();
    manager.Init(Base::SoundOutputOptions{mixer::OutputType::NoSoundNrt, "", 441});
    uint32_t samples = 0;
    bool loaded = true;
    const double ours = bench::TimePerCall(
        [&] {
            std::shared_ptr<Base::Sound> sound = manager.LoadSound(path, Base::SoundType::Samples, true);
            if (!sound) {
                loaded = false;
                return;
            }
            samples = sound->samples;
            manager.UnloadSound(path);
        },
        0.0, 3);
    manager.Release();
    if (!loaded || samples < static_cast<uint32_t>(kRate) * (kSeconds - 1)) {
        bench::Note(name, "the sound did not decode to its length (" + std::to_string(samples) + " frames)");
    } else if (!HaveFfmpeg()) {
        bench::Note(name, std::to_string(ours) + " s per decode; the ffmpeg program is missing, no anchor");
    } else {
        const std::string command = "ffmpeg -v quiet -i '" + path + "' -f s16le - > /dev/null";
        bool ran = true;
        const double anchor = bench::TimePerCall([&] { ran = std::system(command.c_str()) == 0 && ran; }, 0.0, 3);
        if (ran) bench::Report(name, ours, "ffmpeg command line to s16le", anchor, "s", bench::Kind::Cost);
        else bench::Note(name, std::to_string(ours) + " s per decode; the ffmpeg command failed");
    }
    std::filesystem::remove(path);
}
