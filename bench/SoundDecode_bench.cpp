// Decoding a 3-minute stereo MP3 to PCM through a Sound opened as a sample (the sound manager's
// whole-file decode), against libavformat and libavcodec decoding the same file in this process
// to the same output (16-bit interleaved samples at the file's rate and channels, converted by
// libswresample): the same decoder without our sound layer, and without the ~110 ms of process
// start-up that the ffmpeg command line (shown too) pays. The MP3 is made here with libavcodec's
// MP3 encoder; without that encoder the benchmark says so instead of giving a figure.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "support/AudioEncoder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 180;

// A chord that moves every second, so that the encoder has real work; false when the encoder is
// missing or a step fails.
bool EncodeMp3(const std::string& path) {
    return testsupport::EncodeAudio(path, "libmp3lame", "mp3", kRate * kSeconds, 192000, [](int frame, int c) {
        const double t = static_cast<double>(frame) / kRate;
        const double root = 220.0 * std::pow(2.0, static_cast<int>(t) % 12 / 12.0);
        return static_cast<float>(0.3 * std::sin(2 * M_PI * root * (c ? 1.5 : 1.0) * t) +
                                  0.15 * std::sin(2 * M_PI * root * 2.0 * t));
    });
}

// The whole file as 16-bit interleaved frames; the frame count, or -1 on any failure.
long DecodeInProcess(const std::string& path, std::vector<int16_t>& out) {
    out.clear();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    long frames = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream >= 0 && codec && (context = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        const int channels = std::min(context->ch_layout.nb_channels, 2);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, context->sample_rate, &context->ch_layout,
                                context->sample_fmt, context->sample_rate, 0, nullptr) >= 0 &&
            swr_init(swr) >= 0) {
            frames = 0;
            bool draining = false;
            for (;;) {
                const int r = avcodec_receive_frame(context, frame);
                if (r == 0) {
                    const int most = swr_get_out_samples(swr, frame->nb_samples);
                    const size_t at = out.size();
                    out.resize(at + static_cast<size_t>(most * channels));
                    auto* target = reinterpret_cast<uint8_t*>(out.data() + at);
                    const int n = swr_convert(swr, &target, most, const_cast<const uint8_t**>(frame->extended_data),
                                              frame->nb_samples);
                    out.resize(at + static_cast<size_t>(std::max(n, 0) * channels));
                    frames += std::max(n, 0);
                    av_frame_unref(frame);
                    continue;
                }
                if (r == AVERROR_EOF) break;
                if (draining) break;
                if (av_read_frame(format, packet) < 0) {
                    avcodec_send_packet(context, nullptr);
                    draining = true;
                    continue;
                }
                if (packet->stream_index == stream) avcodec_send_packet(context, packet);
                av_packet_unref(packet);
            }
        }
        av_channel_layout_uninit(&outLayout);
    }
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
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
        std::filesystem::remove(path);
        return;
    }
    std::vector<int16_t> pcm;
    long frames = 0;
    const double inProcess = bench::TimePerCall([&] { frames = DecodeInProcess(path, pcm); }, 0.0, 3);
    if (frames < 0) {
        bench::Note(name, std::to_string(ours) + " s per decode; libavcodec could not decode it in process");
    } else {
        bench::Report(name, ours, "libavformat + libavcodec in process, s16", inProcess, "s", bench::Kind::Cost);
        bench::Note("  frames decoded", "ours " + std::to_string(samples) + ", libavcodec " + std::to_string(frames));
    }
    if (HaveFfmpeg()) {
        const std::string command = "ffmpeg -v quiet -i '" + path + "' -f s16le - > /dev/null";
        bool ran = true;
        const double anchor = bench::TimePerCall([&] { ran = std::system(command.c_str()) == 0 && ran; }, 0.0, 3);
        if (ran) bench::Report(name, ours, "ffmpeg command line to s16le (with process start-up)", anchor, "s",
                               bench::Kind::Cost);
    }
    std::filesystem::remove(path);
}
