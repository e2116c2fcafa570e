// Decoding through a codec plug-in: the plug-in sees the file only through the two callbacks
// below, and delivers 16-bit PCM in blocks.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/mixer/PluginDecoder.h"

namespace mixer {
namespace {

constexpr int kBlockFrames = 4096;

// Near the end of the file a read is short but still Ok: with fileSize 100 and at 90, a request
// for 16 bytes delivers 10, and the next one delivers 0.
Result FileRead(CodecState* state, void* buffer, uint32_t size, uint32_t* bytesRead) {
    auto* p = static_cast<Decoder::Plugin*>(state->fileHandle);
    if (bytesRead) *bytesRead = 0;
    if (!buffer && size > 0) return Result::ErrInvalidParam;
    // FileSeek refuses positions past fileSize and reads are clamped here, so at stays within
    // fileSize and this unsigned subtraction cannot wrap.
    const uint32_t n = std::min(size, state->fileSize - p->at);
    if (n > 0) {
        if (p->memory) {
            std::memcpy(buffer, p->memory->data() + p->at, n);
        } else {
            // A read that failed earlier leaves the stream's error bits set, and the read below
            // would then deliver nothing.
            p->file.clear();
            p->file.seekg(p->at);
            p->file.read(static_cast<char*>(buffer), n);
            if (static_cast<uint32_t>(p->file.gcount()) != n) return Result::ErrFileBad;
        }
    }
    // The position moves only after a complete read; a failed disk read leaves it where it was and
    // reports 0 bytes.
    p->at += n;
    if (bytesRead) *bytesRead = n;
    return Result::Ok;
}

Result FileSeek(CodecState* state, uint32_t position) {
    auto* p = static_cast<Decoder::Plugin*>(state->fileHandle);
    if (position > state->fileSize) return Result::ErrInvalidParam;
    p->at = position;
    return Result::Ok;
}

}  // namespace

Result Decoder::OpenPlugin(const std::string& path, const Bytes& memory, const CodecDescription* codec,
                           std::unique_ptr<Decoder>& out) {
    out.reset();
    if (!codec || !codec->open || !codec->read) return Result::ErrFormat;
    auto plugin = std::make_unique<Plugin>();
    plugin->codec = codec;
    uint64_t size = 0;
    if (memory) {
        plugin->memory = memory;
        size = memory->size();
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return Result::ErrFileNotFound;
        size = std::filesystem::file_size(path, ec);
        plugin->file.open(path, std::ios::binary);
        if (ec || !plugin->file) return Result::ErrFileNotFound;
    }
    // The plug-in interface counts bytes in 32 bits; larger files are left to the mixer's decoders.
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return Result::ErrFormat;
    // The callbacks receive only the CodecState, so fileHandle leads them back to the Plugin. The
    // Plugin lives on the heap, so this pointer stays valid when the unique_ptr moves into the
    // decoder.
    plugin->state.fileHandle = plugin.get();
    plugin->state.fileSize = static_cast<uint32_t>(size);
    plugin->state.fileRead = FileRead;
    plugin->state.fileSeek = FileSeek;
    const Result opened = codec->open(&plugin->state, mode::Default);
    if (opened != Result::Ok) {
        // A plug-in that failed its open owes no close, but may have left its state behind.
        if (plugin->state.pluginData && codec->close) codec->close(&plugin->state);
        // opened is still false here, so the destructor does not close a second time.
        return opened;
    }
    // Set before the checks below, so that a refused format still gets its close from the
    // destructor.
    plugin->opened = true;
    const CodecState& s = plugin->state;
    if (s.channels < 1 || s.channels > 2 || s.frequency < 1 || s.format != SoundFormat::Pcm16) return Result::ErrFileBad;
    std::unique_ptr<Decoder> d(new Decoder());
    d->channels_ = s.channels;
    d->frequency_ = s.frequency;
    d->estimatedFrames_ = s.lengthPcm;
    d->plugin_ = std::move(plugin);
    out = std::move(d);
    return Result::Ok;
}

Result Decoder::RefillPlugin() {
    Plugin& p = *plugin_;
    p.block.resize(static_cast<size_t>(kBlockFrames * channels_));
    const auto want = static_cast<uint32_t>(p.block.size() * sizeof(int16_t));
    uint32_t got = 0;
    if (const Result r = p.codec->read(&p.state, p.block.data(), want, &got); r != Result::Ok) return r;
    // Only whole frames count: 10 bytes of stereo make 2 frames, and the last 2 bytes are dropped.
    // Clamping got to want keeps the copy below inside the block.
    const size_t frames = std::min<uint32_t>(got, want) / (sizeof(int16_t) * static_cast<uint32_t>(channels_));
    if (frames == 0) {
        eof_ = true;
        return Result::Ok;
    }
    // Samples before pendingAt_ are already consumed; the unread ones stay in front of the new
    // block.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
    pendingAt_ = 0;
    pending_.insert(pending_.end(), p.block.begin(), p.block.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
    return Result::Ok;
}

Result Decoder::SeekPlugin(int64_t frame) {
    Plugin& p = *plugin_;
    if (p.codec->setPosition) {
        if (frame > std::numeric_limits<uint32_t>::max()) return Result::ErrInvalidParam;
        if (const Result r = p.codec->setPosition(&p.state, static_cast<uint32_t>(frame)); r != Result::Ok) return r;
        // The buffered samples belong to the old position and would otherwise play before the new
        // one.
        pending_.clear();
        pendingAt_ = 0;
        nextFrame_ = frame;
        eof_ = false;
        return Result::Ok;
    }
    // Without setPosition the decoder can only go forward, by decoding and discarding. From frame
    // 1000 to 10000, full reads take 4096, 4096 and 808 frames. The loop relies on Read to advance
    // nextFrame_.
    if (frame < nextFrame_) return Result::ErrUnsupported;
    std::vector<int16_t> skip(static_cast<size_t>(kBlockFrames * channels_));
    while (nextFrame_ < frame) {
        int got = 0;
        const int want = static_cast<int>(std::min<int64_t>(kBlockFrames, frame - nextFrame_));
        if (const Result r = Read(skip.data(), want, got); r != Result::Ok) return r;
        // The sound ended before the target; the seek still returns Ok, with the decoder at its
        // end.
        if (got == 0) break;
    }
    return Result::Ok;
}

}  // namespace mixer
