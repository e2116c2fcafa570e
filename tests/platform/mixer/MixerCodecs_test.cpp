// Compressed formats through the mixer's decoders: a tone encoded here with libavcodec's own
// encoders (MP3, Ogg Vorbis, AAC in ADTS), opened in every mode. A format whose encoder this
// build lacks is skipped, never faked.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/mixer/Channel.h"
#include "platform/mixer/Sound.h"
#include "platform/mixer/System.h"
#include "support/TempDir.h"

using namespace mixer;

namespace {

constexpr int kRate = 44100;

// Writes one second of a 440 Hz stereo tone; false when the encoder is missing.
bool EncodeTone(const std::string& path, const char* encoderName, const char* muxer) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) return false;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, muxer, path.c_str()) < 0) return false;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kRate;
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = 128000;
    ctx->time_base = AVRational{1, kRate};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, ctx) >= 0 &&
              avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    st->time_base = ctx->time_base;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
            packet->stream_index = st->index;
            av_interleaved_write_frame(fmt, packet);
        }
    };
    for (int at = 0; ok && at < kRate; at += frameSize) {
        frame->nb_samples = std::min(frameSize, kRate - at);
        frame->format = ctx->sample_fmt;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->pts = at;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int i = 0; ok && i < frame->nb_samples; ++i) {
            const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (at + i) / kRate));
            for (int c = 0; c < 2; ++c) {
                switch (ctx->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = v; break;
                    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[2 * i + c] = v; break;
                    case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[c])[i] = static_cast<int16_t>(v * 32767); break;
                    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(v * 32767); break;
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

}  // namespace

TEST(MixerCodecs, EncodedTonesDecodeToTheirLengthAndPitch) {
    struct Case {
        const char* name;
        const char* encoder;
        const char* muxer;
        const char* file;
    } cases[] = {
        {"mp3", "libmp3lame", "mp3", "tone.mp3"},
        {"ogg", "libvorbis", "ogg", "tone.ogg"},
        {"aac", "aac", "adts", "tone.aac"},
    };
    testsupport::TempDir dir;
    System* system = nullptr;
    ASSERT_EQ(System::Create(&system), Result::Ok);
    ASSERT_EQ(system->SetOutput(OutputType::NoSoundNrt), Result::Ok);
    ASSERT_EQ(system->Init(32), Result::Ok);
    int encoded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.file).string();
        if (!EncodeTone(path, c.encoder, c.muxer)) {
            std::printf("encoder %s is not in this build: %s skipped\n", c.encoder, c.name);
            continue;
        }
        ++encoded;
        for (Mode m : {mode::CreateSample, mode::CreateStream | mode::AccurateTime, mode::CreateCompressed | mode::AccurateTime}) {
            Sound* sound = nullptr;
            ASSERT_EQ(system->CreateSound(path, m, nullptr, &sound), Result::Ok) << m;
            uint32_t frames = 0;
            ASSERT_EQ(sound->GetLength(frames, TimeUnit::Pcm), Result::Ok);
            // Encoder delay and padding add at most a few frames' worth.
            EXPECT_NEAR(static_cast<double>(frames), kRate, 3000.0) << m;
            float frequency = 0;
            EXPECT_EQ(sound->GetDefaults(frequency), Result::Ok);
            EXPECT_EQ(frequency, static_cast<float>(kRate));
            SoundFormat format;
            int channels = 0, bits = 0;
            EXPECT_EQ(sound->GetFormat(format, channels, bits), Result::Ok);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(bits, 16);
            Channel ch;
            ASSERT_EQ(system->PlaySound(sound, nullptr, false, &ch), Result::Ok);
            system->SetUpdateFrames(10000);
            system->Update();
            uint32_t pos = 0;
            EXPECT_EQ(ch.GetPosition(pos, TimeUnit::Pcm), Result::Ok);
            EXPECT_EQ(pos, 10000u);
            ASSERT_EQ(sound->Release(), Result::Ok);
        }
        // The decoded samples carry the tone: count zero crossings over one channel.
        Sound* sample = nullptr;
        ASSERT_EQ(system->CreateSound(path, mode::CreateSample, nullptr, &sample), Result::Ok);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(sample->Lock(0, 4 * 30000, &p1, &p2, &l1, &l2), Result::Ok);
        const auto* s = static_cast<const int16_t*>(p1);
        int crossings = 0;
        for (uint32_t i = 4000; i + 1 < 26000; ++i)
            if ((s[2 * i] < 0) != (s[2 * i + 2] < 0)) ++crossings;
        sample->Unlock(p1, p2, l1, l2);
        // 22000 frames of 440 Hz: about 439 crossings.
        EXPECT_NEAR(crossings, 2 * 440.0 * 22000 / kRate, 6.0);
        sample->Release();
    }
    system->Release();
    if (encoded == 0) GTEST_SKIP() << "no encoder for any compressed format in this build";
}
