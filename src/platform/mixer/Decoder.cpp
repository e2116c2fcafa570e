/*
 * Turns an encoded audio file, from disk or from memory, into interleaved 16-bit frames, using
 * plug-in codecs first and FFmpeg otherwise. Refill decodes into a pending buffer, Read hands
 * those frames out and counts them in nextFrame_, and ReadAll and Seek are built on Read. That
 * count is what Seek trusts to know where the decoder stands, so frames must be consumed through
 * Read. Nothing here locks an instance, so one thread at a time may use it.
 */
#include "platform/mixer/Decoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/mixer/PluginDecoder.h"

namespace mixer {
namespace {

// Packets that fail one after another before we call the file corrupt.
constexpr int kMaxConsecutiveErrors = 64;
// Longest file decoded whole: 3 hours of audio at the file's rate.
constexpr int64_t kMaxSeconds = 3 * 3600;

// The source behind the custom I/O callbacks: shared bytes and the read offset that both callbacks
// move.
struct MemoryReader {
    Decoder::Bytes bytes;
    int64_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<MemoryReader*>(opaque);
    const int64_t left = static_cast<int64_t>(m->bytes->size()) - m->at;
    // FFmpeg expects an explicit end code rather than 0. With 1000 bytes and the offset at 990, a
    // request for 32768 returns 10 and the next one returns the end code.
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, m->bytes->data() + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<int64_t>(m->bytes->size());
    // A size query, not a move: the offset must stay where it is.
    if (whence == AVSEEK_SIZE) return size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m->at; break;
        case SEEK_END: base = size; break;
        default: return -1;
    }
    const int64_t to = base + offset;
    // The position just past the last byte is allowed; the next read then reports the end. For
    // 1000 bytes, SEEK_END with -10 gives 990.
    if (to < 0 || to > size) return -1;
    m->at = to;
    return to;
}

}  // namespace

// Owns the FFmpeg objects of one open file. Open fills them step by step, so the destructor must
// cope with any of them still being null.
struct Decoder::Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVIOContext* io = nullptr;
    MemoryReader memory;
    int stream = -1;
    ~Av() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // A custom I/O context is not freed by avformat_close_input, so it goes here, after the
        // format context that used it. The buffer is freed through the context because FFmpeg may
        // have replaced the one first allocated.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

Decoder::Decoder() = default;
Decoder::~Decoder() = default;

Result Decoder::Open(const std::string& path, Bytes memory, const std::vector<const CodecDescription*>& codecs,
                     std::unique_ptr<Decoder>& out) {
    for (const CodecDescription* codec : codecs) {
        const Result r = OpenPlugin(path, memory, codec, out);
        // ErrFormat means the codec does not recognise the data, so the next one is tried. Success
        // or any other error ends the search, and FFmpeg is reached only when every codec has
        // declined.
        if (r != Result::ErrFormat) return r;
    }
    return Open(path, std::move(memory), out);
}

Result Decoder::Open(const std::string& path, Bytes memory, std::unique_ptr<Decoder>& out) {
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once rather than for each file.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // Cleared up front so that a failed open leaves no decoder behind. On each early return the
    // local d releases whatever was already allocated.
    out.reset();
    std::unique_ptr<Decoder> d(new Decoder());
    d->av_ = std::make_unique<Av>();
    Av& av = *d->av_;
    // Allocated by hand because the custom I/O has to be attached before avformat_open_input runs.
    av.format = avformat_alloc_context();
    if (!av.format) return Result::ErrMemory;
    if (memory) {
        if (memory->empty()) return Result::ErrFileBad;
        // Shares ownership of the bytes for as long as the decoder lives. FFmpeg keeps the address
        // of av.memory, which stays put because Av is on the heap even when the Decoder pointer
        // moves.
        av.memory.bytes = memory;
        constexpr int kIoBuffer = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        if (!buffer) return Result::ErrMemory;
        av.io = avio_alloc_context(buffer, kIoBuffer, 0, &av.memory, ReadMemory, nullptr, SeekMemory);
        if (!av.io) {
            av_free(buffer);
            return Result::ErrMemory;
        }
        av.format->pb = av.io;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return Result::ErrFileNotFound;
        if (std::filesystem::file_size(path, ec) == 0) return Result::ErrFileBad;
    }
    if (avformat_open_input(&av.format, memory ? nullptr : path.c_str(), nullptr, nullptr) < 0) {
        // avformat_open_input frees the context on failure.
        av.format = nullptr;
        return Result::ErrFormat;
    }
    if (avformat_find_stream_info(av.format, nullptr) < 0) return Result::ErrFileBad;
    const AVCodec* codec = nullptr;
    av.stream = av_find_best_stream(av.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // An audio stream without a decoder is an unsupported format; a file with no audio stream
    // counts as bad.
    if (av.stream < 0 || !codec) return av.stream == AVERROR_DECODER_NOT_FOUND ? Result::ErrFormat : Result::ErrFileBad;
    AVStream* st = av.format->streams[av.stream];
    av.codec = avcodec_alloc_context3(codec);
    if (!av.codec) return Result::ErrMemory;
    if (avcodec_parameters_to_context(av.codec, st->codecpar) < 0) return Result::ErrFileBad;
    if (avcodec_open2(av.codec, codec, nullptr) < 0) return Result::ErrFileBad;
    const int inChannels = av.codec->ch_layout.nb_channels;
    if (inChannels <= 0 || av.codec->sample_rate <= 0) return Result::ErrFileBad;
    // More than two channels are mixed down to stereo by the converter, so six channels in give
    // two out. The sample rate is kept.
    d->channels_ = std::min(inChannels, 2);
    d->frequency_ = av.codec->sample_rate;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, d->channels_);
    AVChannelLayout inLayout;
    // Some files give only a channel count. The converter needs a real layout, so the default one
    // for that count is used.
    if (av.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&inLayout, inChannels);
    else av_channel_layout_copy(&inLayout, &av.codec->ch_layout);
    const int swrOk = swr_alloc_set_opts2(&av.swr, &outLayout, AV_SAMPLE_FMT_S16, d->frequency_, &inLayout,
                                          av.codec->sample_fmt, av.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (swrOk < 0 || swr_init(av.swr) < 0) return Result::ErrFileBad;
    av.packet = av_packet_alloc();
    av.frame = av_frame_alloc();
    if (!av.packet || !av.frame) return Result::ErrMemory;
    // The stream's own duration is preferred to the container's. A duration of 10000 with a time
    // base of 1/1000 at 44100 Hz gives 441000 frames. It is an estimate; the true end is known
    // only once decoding reaches it.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        d->estimatedFrames_ = av_rescale_q(st->duration, st->time_base, AVRational{1, d->frequency_});
    else if (av.format->duration != AV_NOPTS_VALUE && av.format->duration > 0)
        d->estimatedFrames_ = av_rescale(av.format->duration, d->frequency_, AV_TIME_BASE);
    out = std::move(d);
    return Result::Ok;
}

// Decodes packets until some frames are pending or the file ends.
Result Decoder::Refill() {
    if (plugin_) return RefillPlugin();
    Av& av = *av_;
    // Starts at zero for each call, so damage spread thinly through a file does not add up as long
    // as frames come out in between.
    int errors = 0;
    while (!eof_) {
        int r = avcodec_receive_frame(av.codec, av.frame);
        if (r == 0) {
            // An upper bound for sizing the buffer; swr_convert returns how many frames it really
            // wrote.
            const int outMax = swr_get_out_samples(av.swr, av.frame->nb_samples);
            std::vector<int16_t> buf(static_cast<size_t>(std::max(outMax, 0) * channels_));
            auto* outPtr = reinterpret_cast<uint8_t*>(buf.data());
            const int n = swr_convert(av.swr, &outPtr, outMax, const_cast<const uint8_t**>(av.frame->extended_data),
                                      av.frame->nb_samples);
            av_frame_unref(av.frame);
            if (n < 0) return Result::ErrFileBad;
            if (n == 0) continue;
            // Drops what Read has already taken before appending, so the buffer does not grow with
            // the length of the file.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
            pendingAt_ = 0;
            pending_.insert(pending_.end(), buf.begin(), buf.begin() + n * channels_);
            return Result::Ok;
        }
        // Reported once the drained decoder has given its last frame, so eof_ does not cut off
        // frames it was still holding.
        if (r == AVERROR_EOF) {
            eof_ = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) {
            if (++errors > kMaxConsecutiveErrors) return Result::ErrFileBad;
        }
        // The decoder wants more input, or failed on the last of it; either way the next packet is
        // fed and the loop asks again.
        r = av_read_frame(av.format, av.packet);
        if (r < 0) {
            // End of input (or a read error, which ends it too): drain the decoder.
            avcodec_send_packet(av.codec, nullptr);
            continue;
        }
        // Packets of other streams, such as cover art, are skipped but still have to be
        // unreferenced below.
        if (av.packet->stream_index == av.stream) {
            if (avcodec_send_packet(av.codec, av.packet) < 0 && ++errors > kMaxConsecutiveErrors) {
                av_packet_unref(av.packet);
                return Result::ErrFileBad;
            }
        }
        av_packet_unref(av.packet);
    }
    return Result::Ok;
}

// Fills the request across as many refills as needed, so Ok with fewer frames than asked means the
// end of the file, and got at 0 means nothing is left.
Result Decoder::Read(int16_t* out, int maxFrames, int& got) {
    got = 0;
    while (got < maxFrames) {
        const size_t availFrames = (pending_.size() - pendingAt_) / static_cast<size_t>(channels_);
        if (availFrames == 0) {
            if (eof_) break;
            if (const Result r = Refill(); r != Result::Ok) return r;
            continue;
        }
        const int n = static_cast<int>(std::min<size_t>(availFrames, static_cast<size_t>(maxFrames - got)));
        std::memcpy(out + static_cast<size_t>(got) * channels_, pending_.data() + pendingAt_,
                    static_cast<size_t>(n) * channels_ * sizeof(int16_t));
        pendingAt_ += static_cast<size_t>(n) * channels_;
        got += n;
        // Counts frames handed out, not frames decoded; those still pending are not included.
        nextFrame_ += n;
    }
    return Result::Ok;
}

// Appends to the output in chunks of 4096 frames until Read returns none. The length limit is
// tested on what was really decoded, not on the file's stated duration: at 48000 Hz it is
// 518400000 frames.
Result Decoder::ReadAll(std::vector<int16_t>& out) {
    const int64_t limit = kMaxSeconds * frequency_;
    std::vector<int16_t> chunk(static_cast<size_t>(4096 * channels_));
    for (;;) {
        int got = 0;
        if (const Result r = Read(chunk.data(), 4096, got); r != Result::Ok) return r;
        if (got == 0) return Result::Ok;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels_);
        if (static_cast<int64_t>(out.size() / static_cast<size_t>(channels_)) > limit) return Result::ErrFileBad;
    }
}

// Exact to the frame, by decoding and discarding. From frame 10000, a seek to 14000 throws away
// 4000 frames, while a seek to 4000 rewinds first and then throws away 4000.
Result Decoder::Seek(int64_t frame) {
    if (frame < 0) return Result::ErrInvalidParam;
    if (plugin_) return SeekPlugin(frame);
    Av& av = *av_;
    if (frame < nextFrame_) {
        // Back to the start and decode forward: exact for every container, with or without timestamps.
        if (av_seek_frame(av.format, av.stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(av.format, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
            return Result::ErrFileBad;
        // A decoder that was drained at the end accepts no packets until it is flushed. The
        // converter and the pending frames are reset too, or old audio would come out after the
        // seek.
        avcodec_flush_buffers(av.codec);
        swr_init(av.swr);
        pending_.clear();
        pendingAt_ = 0;
        nextFrame_ = 0;
        eof_ = false;
    }
    std::vector<int16_t> skip(static_cast<size_t>(4096 * channels_));
    while (nextFrame_ < frame) {
        int got = 0;
        // Limits the last chunk so that decoding stops exactly on the target: for 5000 frames the
        // reads are 4096 and 904.
        const int want = static_cast<int>(std::min<int64_t>(4096, frame - nextFrame_));
        if (const Result r = Read(skip.data(), want, got); r != Result::Ok) return r;
        // The file ended before the target; the call still returns Ok, with the position at the
        // end.
        if (got == 0) break;
    }
    return Result::Ok;
}

}  // namespace mixer
