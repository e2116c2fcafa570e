// Playing the demo's bundled video (3 s, 160 x 120, 75 frames of MPEG-4 part 2) through the video
// player into its texture, one frame per frame of the loop on a manual clock, against the same
// decoder without our player: libavformat and libavcodec in this process, decoding every frame and
// nothing more (the player also converts each frame to RGBA and fills its texture); and the ffmpeg
// command line decoding to its null output (`-f null`), as wall time (with its start-up) and as
// its own measure of the decoding (-benchmark rtime). All decode on one thread.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Bench.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/scene/FrameLoop.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/video/VideoPlayer.h"

namespace {

const std::string kClip = std::string(ZORV_DEMO_CONTENT_DIR) + "/v1/Assets/GameResources/Video/DemoClip.mp4";

// Frames decoded, or -1.
int DecodeInProcess(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    int frames = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(format, nullptr) < 0
                           ? -1
                           : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && codec && (context = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        (context->thread_count = 1, avcodec_open2(context, codec, nullptr) >= 0)) {
        frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) ++frames;
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// Frames the player showed until its end, or -1.
int PlayThrough() {
    auto object = engine::SceneObject::Create("Video");
    auto player = object->AddComponent<engine::VideoPlayer>();
    player->playOnAwake = false;
    bool ended = false;
    player->loopPointReached.push_back([&ended](engine::VideoPlayer&) { ended = true; });
    player->SetUrl(kClip);
    player->Play();
    for (int i = 0; i < 1000 && !ended && player->isPlaying(); ++i) engine::FrameLoop::Instance().RunFrame(0.04);
    const int frames = ended ? static_cast<int>(player->frame() + 1) : -1;
    engine::Object::DestroyImmediate(object);
    return frames;
}

// ffmpeg's own rtime for the decode, in seconds, or -1.
double FfmpegRtime() {
    FILE* pipe = popen(("ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i '" + kClip + "' -f null - 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    double rtime = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "rtime=");
        if (at) rtime = std::atof(at + 6);
    }
    pclose(pipe);
    return rtime;
}

}  // namespace

ZORV_BENCH(video_decode) {
    const std::string title = "video: the bundled clip into textures";
    engine::Clock::Instance().SetManual(true);
    const int shown = PlayThrough();
    const int decoded = DecodeInProcess(kClip);
    if (shown != decoded || shown <= 0) {
        engine::Clock::Instance().SetManual(false);
        bench::Note(title, "the player showed " + std::to_string(shown) + " frames, libavcodec decoded " +
                               std::to_string(decoded) + "; no figure");
        return;
    }
    const double ours = bench::TimePerCall([] { PlayThrough(); });
    engine::Clock::Instance().SetManual(false);
    const double inProcess = bench::TimePerCall([] { DecodeInProcess(kClip); });
    bench::Report(title + " (" + std::to_string(shown) + " frames)", ours, "libavcodec in process, no conversion",
                  inProcess, "s", bench::Kind::Cost);
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        bench::Note("  ffmpeg -f null", "skipped: ffmpeg is not installed (./zorv setup installs it)");
        return;
    }
    double wall = 1e9, rtime = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double r = FfmpegRtime();
        wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r > 0) rtime = std::min(rtime, r);
    }
    bench::Report("  vs the command line (aim: 0.83+)", ours, "ffmpeg -threads 1 -f null, wall time", wall, "s",
                  bench::Kind::Cost);
    if (rtime < 1e9)
        bench::Report("  vs the command line's own decode time", ours, "ffmpeg -benchmark rtime", rtime, "s",
                      bench::Kind::Cost);
}
