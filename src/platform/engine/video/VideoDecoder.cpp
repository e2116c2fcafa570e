/*
 * Decodes the video stream of a file held wholly in memory, one picture at a time, with FFmpeg.
 * Opening reads the bytes, puts a memory reader under the demuxer, picks a stream and prepares its
 * codec. After that, each step feeds packets until the codec gives a frame, whose time is kept and
 * whose pixels can then be copied to a texture. Everything lives in one State object, and
 * rewinding resets its progress so that the same decoder can play again.
 */
#include "platform/engine/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/engine/assets/Texture2D.h"
#include "platform/engine/assets/ZipArchive.h"

namespace engine {

namespace {

constexpr int kIoBufferSize = 32 * 1024;

std::string AvText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The file's bytes as the demuxer's only input.
struct MemoryInput {
    std::vector<uint8_t> bytes;
    size_t at = 0;

    // Gives what is left when less than `size` remains. The end must be reported as AVERROR_EOF,
    // since FFmpeg does not take 0 bytes as the end.
    static int Read(void* opaque, uint8_t* into, int size) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const size_t left = in->bytes.size() - in->at;
        if (left == 0) return AVERROR_EOF;
        const size_t n = std::min(left, static_cast<size_t>(size));
        std::memcpy(into, in->bytes.data() + in->at, n);
        in->at += n;
        return static_cast<int>(n);
    }

    // In a file of 1000 bytes read up to 200, SEEK_CUR with -50 goes to 150 and SEEK_END with -8
    // to 992. AVSEEK_SIZE only asks for the size and moves nothing. Seeking to the very end is
    // allowed; the next read then reports the end.
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* in = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<int64_t>(in->bytes.size());
        if (whence & AVSEEK_SIZE) return size;
        int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: break;
            case SEEK_CUR: to += static_cast<int64_t>(in->at); break;
            case SEEK_END: to += size; break;
            default: return AVERROR(EINVAL);
        }
        if (to < 0 || to > size) return AVERROR(EINVAL);
        in->at = static_cast<size_t>(to);
        return to;
    }
};

// Containers that name other files (playlists, references) would open them through this: the
// video is the one file we were given, nothing else.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// The I/O context holds a pointer to `input`, so a State must stay at one address while it is
// open. It is therefore kept on the heap, and only the pointer to it is moved.
struct VideoDecoder::State {
    MemoryInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> rgba;
    int stream = -1;
    double timeBase = 0;
    double startTime = 0;
    double duration = 0;
    double frameRate = 0;
    int64_t frameCount = 0;
    // Set once the codec has been told that no more packets come; it may still hold frames to hand
    // out. `ended` follows when those are used up.
    bool draining = false;
    bool ended = false;
    double frameTime = 0;
    int64_t decoded = 0;

    // Also runs when Open gives up halfway, which works because the FFmpeg free calls accept null.
    // The demuxer is closed before the I/O context it reads through.
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // Freed through the context because FFmpeg may have replaced the buffer given to it;
        // avio_context_free releases only the context itself.
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as unique_ptr needs that to delete it.
VideoDecoder::~VideoDecoder() = default;

// On any failure the local State cleans up whatever was made so far, so each step can simply
// return its error.
sys::Result<std::unique_ptr<VideoDecoder>> VideoDecoder::Open(const std::string& path) {
    // Damaged files are told through our own errors; the libraries' own lines would only repeat them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto s = std::make_unique<State>();
    std::string error;
    if (!ZipArchive::ReadPath(path, 0, kMaxFileSize, s->input.bytes, &error)) return sys::Fail(error);
    if (s->input.bytes.empty()) return sys::Fail("the file is empty");

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return sys::Fail("out of memory");
    s->io = avio_alloc_context(buffer, kIoBufferSize, 0, &s->input, &MemoryInput::Read, nullptr, &MemoryInput::Seek);
    if (s->io == nullptr) {
        // Without a context nothing owns the buffer yet, so State's destructor would not free it.
        av_free(buffer);
        return sys::Fail("out of memory");
    }
    s->format = avformat_alloc_context();
    if (s->format == nullptr) return sys::Fail("out of memory");
    s->format->pb = s->io;
    // Tells FFmpeg that the I/O context is ours, so closing the format leaves it for State to
    // free.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->io_open = &RefuseNestedOpen;
    int rc = avformat_open_input(&s->format, nullptr, nullptr, nullptr);
    if (rc < 0) return sys::Fail("not a video (" + AvText(rc) + ")");  // the context is freed on failure
    rc = avformat_find_stream_info(s->format, nullptr);
    if (rc < 0) return sys::Fail("not a video (" + AvText(rc) + ")");
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || decoder == nullptr) return sys::Fail("no video stream it can decode");
    const AVStream* stream = s->format->streams[s->stream];
    s->codec = avcodec_alloc_context3(decoder);
    if (s->codec == nullptr) return sys::Fail("out of memory");
    rc = avcodec_parameters_to_context(s->codec, stream->codecpar);
    if (rc < 0) return sys::Fail("bad video stream (" + AvText(rc) + ")");
    s->codec->thread_count = 1;  // decoded on the frame's thread, one frame at a time
    rc = avcodec_open2(s->codec, decoder, nullptr);
    if (rc < 0) return sys::Fail("cannot decode " + std::string(decoder->name) + " (" + AvText(rc) + ")");
    // The size comes from the file, so it is checked against what a texture may have before any
    // picture is decoded.
    if (s->codec->width <= 0 || s->codec->height <= 0 || !Texture2D::SizeAllowed(s->codec->width, s->codec->height))
        return sys::Fail("unusable picture size " + std::to_string(s->codec->width) + " x " +
                         std::to_string(s->codec->height));

    s->timeBase = av_q2d(stream->time_base);
    // Some streams do not start at zero; this offset is taken off each timestamp so that playback
    // time does.
    s->startTime = stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * s->timeBase : 0;
    // The container's duration is in microseconds (AV_TIME_BASE units), the stream's in its own
    // time base. With neither, duration stays 0, meaning unknown.
    if (s->format->duration > 0) {
        s->duration = static_cast<double>(s->format->duration) / AV_TIME_BASE;
    } else if (stream->duration > 0) {
        s->duration = static_cast<double>(stream->duration) * s->timeBase;
    }
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    s->frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    // The stored count wins; otherwise it is estimated. For 10.01 s at 29.97 frames a second the
    // product is 299.9997, and adding 0.5 before the cast gives 300 instead of 299.
    s->frameCount = stream->nb_frames > 0 ? stream->nb_frames
                                           : (s->duration > 0 && s->frameRate > 0
                                                  ? static_cast<int64_t>(s->duration * s->frameRate + 0.5)
                                                  : 0);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (s->packet == nullptr || s->frame == nullptr) return sys::Fail("out of memory");
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(s)));
}

int VideoDecoder::width() const { return state_->codec->width; }
int VideoDecoder::height() const { return state_->codec->height; }
double VideoDecoder::duration() const { return state_->duration; }
double VideoDecoder::frameRate() const { return state_->frameRate; }
int64_t VideoDecoder::frameCount() const { return state_->frameCount; }
double VideoDecoder::frameTime() const { return state_->frameTime; }
int64_t VideoDecoder::framesDecoded() const { return state_->decoded; }

// A last frame normally starts about one interval before the end, so three are allowed. For 10 s
// at 25 frames a second the slack is 0.12 s: a last frame at 9.96 is a normal end, one at 9.8 is
// early. With no known duration the answer is false.
bool VideoDecoder::EndedEarly() const {
    const State& s = *state_;
    if (!s.ended || s.duration <= 0) return false;
    if (s.decoded == 0) return true;
    const double interval = s.frameRate > 0 ? 1.0 / s.frameRate : 0.04;
    return s.frameTime + 3 * interval < s.duration;
}

// Asks the codec for a frame first and reads a packet only when it has none, since one packet may
// yield no frame or several. After the end it keeps returning End until Rewind.
sys::Result<VideoDecoder::Step> VideoDecoder::Next() {
    State& s = *state_;
    if (s.ended) return Step::End;
    for (;;) {
        const int got = avcodec_receive_frame(s.codec, s.frame);
        if (got == 0) {
            const int64_t pts = s.frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                // With a time base of 1/90000 and a start of 0.1 s, timestamp 12000 gives 0.133 -
                // 0.1 = 0.033 s. Without a timestamp the frame's number over the rate is used, and
                // without a rate the previous time stays.
                s.frameTime = static_cast<double>(pts) * s.timeBase - s.startTime;
            } else if (s.frameRate > 0) {
                s.frameTime = static_cast<double>(s.decoded) / s.frameRate;
            }
            ++s.decoded;
            return Step::Frame;
        }
        // While draining, a codec that still asks for input can get none, so that counts as the
        // end too; otherwise the loop would not stop.
        if (got == AVERROR_EOF || (s.draining && got == AVERROR(EAGAIN))) {
            s.ended = true;
            return Step::End;
        }
        // EAGAIN: the codec wants input. Any other code is a damaged frame: the codec goes on
        // with the next packet.
        if (s.draining) continue;
        const int read = av_read_frame(s.format, s.packet);
        if (read < 0) {
            // The end of the data, or data that stops making sense: either way nothing follows.
            avcodec_send_packet(s.codec, nullptr);
            s.draining = true;
            continue;
        }
        if (s.packet->stream_index == s.stream) {
            // Packets of other streams are skipped. Of the send errors only lack of memory stops
            // decoding; a packet refused for another reason is dropped and the next one is tried.
            const int sent = avcodec_send_packet(s.codec, s.packet);
            if (sent == AVERROR(ENOMEM)) {
                av_packet_unref(s.packet);
                return sys::Fail("out of memory");
            }
        }
        av_packet_unref(s.packet);
    }
}

// Copies the frame the last Next gave; before the first one the frame is empty and the result is
// false.
bool VideoDecoder::CopyFrameTo(Texture2D& texture) {
    State& s = *state_;
    const AVFrame* f = s.frame;
    if (f->width <= 0 || f->height <= 0 || f->data[0] == nullptr) return false;
    const int w = f->width;
    const int h = f->height;
    // Reuses the scaler while size and pixel format stay the same, and makes a new one when the
    // stream changes them. Input and output sizes are equal, so only the format is converted.
    s.scaler = sws_getCachedContext(s.scaler, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGBA,
                                    SWS_POINT, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) return false;
    const size_t row = static_cast<size_t>(w) * 4;
    s.rgba.resize(row * static_cast<size_t>(h));
    // Textures keep the bottom row first: the scaler writes upwards from the last row.
    uint8_t* planes[4] = {s.rgba.data() + row * static_cast<size_t>(h - 1), nullptr, nullptr, nullptr};
    // For a 4 x 3 picture a row is 16 bytes: the first goes to offset 32, the next to 16 and the
    // last to 0.
    int strides[4] = {-static_cast<int>(row), 0, 0, 0};
    if (sws_scale(s.scaler, f->data, f->linesize, 0, h, planes, strides) != h) return false;
    if (texture.width() != w || texture.height() != h || texture.format() != TextureFormat::RGBA32) {
        if (!texture.Reinitialize(w, h, TextureFormat::RGBA32)) return false;
    }
    return texture.LoadRawTextureData(s.rgba);
}

// If the seek fails, nothing else is reset and the decoder stays where it was in its own counts.
sys::Result<> VideoDecoder::Rewind() {
    State& s = *state_;
    const AVStream* stream = s.format->streams[s.stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int rc = av_seek_frame(s.format, s.stream, start, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return sys::Fail("cannot go back to the start (" + AvText(rc) + ")");
    // A drained codec takes no packets until it is flushed, and frames left from before the seek
    // must not come out after it.
    avcodec_flush_buffers(s.codec);
    s.draining = false;
    s.ended = false;
    s.decoded = 0;
    s.frameTime = 0;
    return {};
}

}  // namespace engine
