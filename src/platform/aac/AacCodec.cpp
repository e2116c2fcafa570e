// The codec plug-in for ADTS streams. Opening looks for the first frame in the file's first 4 KiB
// (the layer bits must be 0, which tells ADTS from MPEG audio frames that share the sync word) and
// counts the frames that match it; reading decodes frame by frame. Bytes that are no frame are
// skipped one at a time, a frame whose rate or channels differ from the first is skipped, a frame
// the codec refuses reads as 1024 samples of silence (so positions stay true; a first frame it
// refuses fails the open), and a frame cut by the end of the file ends the stream.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/aac/AacConverter.h"
#include "platform/aac/AacCore.h"
#include "platform/aac/AdtsHeader.h"
#include "platform/mixer/Plugins.h"

namespace {

using mixer::CodecState;
using mixer::Result;

constexpr uint32_t kSearchBytes = 4096;
constexpr uint32_t kWindowBytes = 65536;

// A window over the file read through the mixer's callbacks.
class FileWindow {
public:
    explicit FileWindow(CodecState* s) : s_(s) {}
    // The n bytes at `at`, or null when the file ends before them (or a read fails).
    const uint8_t* Bytes(uint32_t at, uint32_t n) {
        if (at >= base_ && static_cast<uint64_t>(at) + n <= static_cast<uint64_t>(base_) + len_) return buf_.data() + (at - base_);
        if (static_cast<uint64_t>(at) + n > s_->fileSize) return nullptr;
        buf_.resize(std::max(kWindowBytes, n));
        base_ = at;
        len_ = 0;
        uint32_t got = 0;
        if (s_->fileSeek(s_, at) != Result::Ok || s_->fileRead(s_, buf_.data(), static_cast<uint32_t>(buf_.size()), &got) != Result::Ok)
            return nullptr;
        len_ = got;
        return got >= n ? buf_.data() : nullptr;
    }

    uint64_t Size() const { return s_->fileSize; }

private:
    CodecState* s_;
    std::vector<uint8_t> buf_;
    uint32_t base_ = 0, len_ = 0;
};

struct AacStream {
    explicit AacStream(CodecState* s) : window(s) {}
    FileWindow window;
    std::unique_ptr<aacconv::Decoder> decoder;
    uint32_t first = 0;           // offset of the first frame
    uint32_t at = 0;              // offset of the next frame to look at
    adts::Info format;            // of the first frame
    std::vector<int16_t> pcm;     // decoded and not yet read
    size_t pcmAt = 0;
};

AacStream* StreamOf(CodecState* s) { return static_cast<AacStream*>(s->pluginData); }

bool Matches(const uint8_t* h, const adts::Info& format) {
    const adts::Info i = adts::Read(h);
    return i.rate == format.rate && i.channels == format.channels;
}

// The next whole frame from `from` on: its offset in *offset and its bytes, or null at the end.
const uint8_t* NextFrame(AacStream& st, uint32_t from, uint32_t* offset) {
    for (uint32_t at = from;; ++at) {
        const uint8_t* h = st.window.Bytes(at, adts::kHeaderSize);
        if (!h) return nullptr;
        if (!adts::HeaderBytesPass(h)) continue;
        const int length = adts::FrameLength(h);
        if (length < adts::kHeaderSize) continue;
        const uint8_t* frame = st.window.Bytes(at, static_cast<uint32_t>(length));
        if (!frame) return nullptr;  // cut by the end of the file
        *offset = at;
        return frame;
    }
}

// Decodes the next matching frame into st.pcm; false at the end of the stream.
bool DecodeNext(AacStream& st) {
    for (;;) {
        uint32_t offset = 0;
        const uint8_t* frame = NextFrame(st, st.at, &offset);
        if (!frame) return false;
        const int length = adts::FrameLength(frame);
        st.at = offset + static_cast<uint32_t>(length);
        if (!Matches(frame, st.format)) continue;
        const int channels = st.decoder->Channels();
        st.pcm.assign(static_cast<size_t>(adts::kSamplesPerFrame * channels), 0);
        st.pcmAt = 0;
        const int got = st.decoder->Decode(frame, length, st.pcm.data(), static_cast<int>(st.pcm.size()));
        if (got > 0) st.pcm.resize(static_cast<size_t>(got));
        return true;
    }
}

// A first frame: a header with layer 0 (MPEG audio frames share the sync word but not the layer),
// followed by a matching header right after it, or by the end of the file.
bool LooksLikeStart(AacStream& st, uint32_t at, const uint8_t* h) {
    if (!adts::HeaderBytesPass(h) || (h[1] & 0x06) != 0) return false;
    const adts::Info first = adts::Read(h);
    if (first.length < adts::kHeaderSize || first.rate == 0) return false;
    const uint64_t next = static_cast<uint64_t>(at) + static_cast<uint32_t>(first.length);
    if (next == st.window.Size()) return true;
    const uint8_t* n = st.window.Bytes(static_cast<uint32_t>(next), adts::kHeaderSize);
    return n && adts::HeaderBytesPass(n) && Matches(n, first);
}

Result Close(CodecState* s) {
    delete StreamOf(s);
    s->pluginData = nullptr;
    return Result::Ok;
}

Result Open(CodecState* s, mixer::Mode) {
    auto st = std::make_unique<AacStream>(s);
    // Containers that merely hold such bytes somewhere are left to the mixer's own decoders.
    if (const uint8_t* magic = st->window.Bytes(0, 4)) {
        for (const char* other : {"RIFF", "ID3", "OggS", "fLaC", "FORM", "caff"})
            if (std::memcmp(magic, other, std::strlen(other)) == 0) return Result::ErrFormat;
    }
    const uint8_t* h = nullptr;
    for (uint32_t at = 0; at < kSearchBytes && !h; ++at) {
        const uint8_t* c = st->window.Bytes(at, adts::kHeaderSize);
        if (!c) break;
        if (LooksLikeStart(*st, at, c)) {
            h = c;
            st->first = at;
        }
    }
    if (!h) return Result::ErrFormat;
    const uint8_t* frame = st->window.Bytes(st->first, static_cast<uint32_t>(adts::FrameLength(h)));
    if (!frame) return Result::ErrFileBad;
    st->format = adts::Read(frame);
    st->decoder = aacconv::Decoder::Create(frame, adts::FrameLength(frame));
    if (!st->decoder) return Result::ErrFileBad;
    {
        // A stream whose first frame the codec refuses is no stream it can play.
        std::vector<int16_t> probe(static_cast<size_t>(adts::kSamplesPerFrame * st->decoder->Channels()));
        if (st->decoder->Decode(frame, adts::FrameLength(frame), probe.data(), static_cast<int>(probe.size())) < 0)
            return Result::ErrFileBad;
        st->decoder->Flush();
    }
    uint32_t frames = 0;
    for (uint32_t at = st->first, offset = 0; (frame = NextFrame(*st, at, &offset)) != nullptr;) {
        if (Matches(frame, st->format)) ++frames;
        at = offset + static_cast<uint32_t>(adts::FrameLength(frame));
    }
    s->channels = st->decoder->Channels();
    s->frequency = st->decoder->Rate();
    s->format = mixer::SoundFormat::Pcm16;
    s->lengthPcm = frames * adts::kSamplesPerFrame;
    st->at = st->first;
    s->pluginData = st.release();
    return Result::Ok;
}

Result Read(CodecState* s, void* buffer, uint32_t bytes, uint32_t* bytesRead) {
    AacStream& st = *StreamOf(s);
    auto* out = static_cast<int16_t*>(buffer);
    const uint32_t want = bytes / 2;
    uint32_t done = 0;
    while (done < want) {
        if (st.pcmAt >= st.pcm.size() && !DecodeNext(st)) break;
        const auto n = static_cast<uint32_t>(std::min<size_t>(want - done, st.pcm.size() - st.pcmAt));
        std::copy_n(st.pcm.data() + st.pcmAt, n, out + done);
        st.pcmAt += n;
        done += n;
    }
    if (bytesRead) *bytesRead = done * 2;
    return Result::Ok;
}

// Frames overlap by half, so the frame before the target is decoded (and dropped) to prime the
// codec; frames before that are only stepped over.
Result SetPosition(CodecState* s, uint32_t pcm) {
    AacStream& st = *StreamOf(s);
    st.decoder->Flush();
    st.at = st.first;
    st.pcm.clear();
    st.pcmAt = 0;
    uint32_t skip = pcm / adts::kSamplesPerFrame;
    for (; skip > 1; --skip) {
        uint32_t offset = 0;
        const uint8_t* frame = NextFrame(st, st.at, &offset);
        if (!frame) return Result::Ok;  // past the end: the next read gives nothing
        st.at = offset + static_cast<uint32_t>(adts::FrameLength(frame));
        if (!Matches(frame, st.format)) ++skip;
    }
    if (skip == 1 && !DecodeNext(st)) return Result::Ok;
    if (!DecodeNext(st)) return Result::Ok;
    st.pcmAt = std::min(st.pcm.size(), static_cast<size_t>(pcm % adts::kSamplesPerFrame) * static_cast<size_t>(s->channels));
    return Result::Ok;
}

const mixer::CodecDescription kAacCodec{"AAC (ADTS)", 1, Open, Close, Read, SetPosition};

}  // namespace

const mixer::CodecDescription* AacConverterAacCodec() { return &kAacCodec; }
