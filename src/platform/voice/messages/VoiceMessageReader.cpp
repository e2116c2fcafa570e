/*
 * Turns Ogg Opus bytes into either a short description or mono samples. The file variants load the
 * whole file through ReadFile and hand the bytes to the memory variants, passing the path as the
 * error label. Both of those go through Open and then InfoOf, so a decode starts only after the
 * claimed length has passed the limit. The decode loop then counts what really comes out, mixes it
 * to mono and feeds one resampler. Nothing is shared between calls, and an error returns no
 * partial samples.
 */
#include "platform/voice/messages/VoiceMessageReader.h"

#include <fstream>
#include <iterator>
#include <memory>

#include <opusfile.h>

#include "platform/voice/messages/MonoResampler.h"

namespace voice::messages {
namespace {

// 120000 ms times 48 samples per ms gives 5,760,000 samples per channel. It bounds both the length
// a stream claims and the length it really decodes to.
constexpr uint64_t kMaxDecodeSamples48k = static_cast<uint64_t>(kMaxDecodeMs) * 48;
// Larger than any message the limit lets through at any Opus bitrate (510 kbit/s for two minutes).
constexpr std::streamoff kMaxFileBytes = 16 << 20;

// Lets unique_ptr free the opusfile handle on the early error returns as well as at the normal
// end.
struct CloseOpus {
    void operator()(OggOpusFile* f) const { op_free(f); }
};
using OpusFile = std::unique_ptr<OggOpusFile, CloseOpus>;

std::string OpenError(const std::string& name, int error) {
    switch (error) {
    case OP_ENOTFORMAT:
        return name + ": not an Ogg Opus voice message";
    case OP_EBADHEADER:
    case OP_EVERSION:
        return name + ": not an Ogg Opus voice message (its Opus header is damaged or of an unknown version)";
    case OP_EIMPL:
        return name + ": an Ogg Opus stream of a kind voice messages do not use (channel mapping)";
    case OP_EREAD:
    case OP_EFAULT:
        return name + ": the voice message could not be read";
    default:
        return name + ": not a whole Ogg Opus voice message (damaged or cut short)";
    }
}

// opusfile reads from the caller's bytes without copying them, so they must stay alive and
// unchanged until the returned handle is freed. A null pointer or zero size is refused here, which
// also covers the empty vector that ReadFile returns for an empty file.
sys::Result<OpusFile> Open(const uint8_t* bytes, size_t size, const std::string& name) {
    if (!bytes || size == 0) return sys::Fail(name + ": empty file, not an Ogg Opus voice message");
    int error = 0;
    OpusFile file(op_open_memory(bytes, size, &error));
    if (!file) return sys::Fail(OpenError(name, error));
    return file;
}

// Link -1 asks op_head for the current link but op_pcm_total for the whole stream. In a chained
// stream the channel count therefore describes one link while samples48k covers all of them.
sys::Result<MessageInfo> InfoOf(OggOpusFile* file, const std::string& name) {
    const OpusHead* head = op_head(file, -1);
    const ogg_int64_t total = op_pcm_total(file, -1);
    if (!head || total < 0) return sys::Fail(name + ": not a whole Ogg Opus voice message (damaged or cut short)");
    MessageInfo info;
    info.channels = head->channel_count;
    info.inputRate = static_cast<int>(head->input_sample_rate);
    info.samples48k = static_cast<uint64_t>(total);
    // A length of exactly 5,760,000 samples passes. A claim of 6,000,000 is refused, and the error
    // reports 125 s.
    if (info.samples48k > kMaxDecodeSamples48k)
        return sys::Fail(name + ": the voice message claims " + std::to_string(info.DurationMs() / 1000) +
                         " s, longer than the " + std::to_string(kMaxDecodeMs / 1000) + " s a message may last");
    return info;
}

// Opening at the end makes tellg return the file size, so an oversized file is refused before any
// memory is allocated for it.
sys::Result<std::vector<uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return sys::Fail(path + ": no such voice message file");
    const std::streamoff size = in.tellg();
    if (size < 0) return sys::Fail(path + ": the voice message could not be read");
    if (size > kMaxFileBytes)
        return sys::Fail(path + ": " + std::to_string(size) + " bytes, too large for a voice message");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The stream still stands at the end after the size check, and without this seek the read
    // would fail for any file that isn't empty.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return sys::Fail(path + ": the voice message could not be read");
    return bytes;
}

}  // namespace

sys::Result<MessageInfo> ProbeVoiceMessage(const uint8_t* bytes, size_t size, const std::string& name) {
    auto file = Open(bytes, size, name);
    if (!file) return file.error();
    return InfoOf(file->get(), name);
}

sys::Result<MessageInfo> ProbeVoiceMessageFile(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return bytes.error();
    return ProbeVoiceMessage(bytes->data(), bytes->size(), path);
}

sys::Result<DecodedMessage> DecodeVoiceMessage(const uint8_t* bytes, size_t size, int rate, const std::string& name) {
    // The rate is checked before the stream is opened, so a bad rate is reported even when the
    // bytes are bad too.
    if (rate < 8000 || rate > 48000) return sys::Fail(name + ": cannot decode to " + std::to_string(rate) + " Hz");
    auto file = Open(bytes, size, name);
    if (!file) return file.error();
    auto info = InfoOf(file->get(), name);
    if (!info) return info.error();
    auto resampler = MonoResampler::Create(48000, rate);
    if (!resampler) return resampler.error();

    DecodedMessage out;
    out.rate = rate;
    // One second at 16000 Hz reserves 48000 * 16000 / 48000 + 64 = 16064 samples. InfoOf has
    // already capped samples48k, so the product stays far below the 64-bit limit.
    out.samples.reserve(static_cast<size_t>(info->samples48k * static_cast<uint64_t>(rate) / 48000 + 64));
    // op_read_float gives at most 120 ms per call, interleaved in the channel count of the link.
    std::vector<float> block(static_cast<size_t>(48 * 120) * 8);
    std::vector<float> mono;
    uint64_t decoded = 0;
    for (;;) {
        int link = 0;
        const int got = op_read_float(file->get(), block.data(), static_cast<int>(block.size()), &link);
        if (got == 0) break;
        // A gap in the data is also reported as a negative value, so a message with a hole fails
        // as a whole. With 96000 samples decoded so far, the error says 2000 ms.
        if (got < 0)
            return sys::Fail(name + ": the voice message is damaged " + std::to_string(decoded / 48) +
                             " ms in (Ogg Opus decoding failed)");
        // got counts samples per channel, so stereo and mono advance the 48 kHz clock alike.
        decoded += static_cast<uint64_t>(got);
        if (decoded > kMaxDecodeSamples48k)
            return sys::Fail(name + ": the voice message runs past the " + std::to_string(kMaxDecodeMs / 1000) +
                             " s a message may last");
        // Chained links may differ in channel count, so it is asked for again after each read
        // instead of being taken from info.
        const int channels = op_channel_count(file->get(), link);
        mono.resize(static_cast<size_t>(got));
        for (int i = 0; i < got; ++i) {
            float sum = 0;
            // In stereo, frame 2 sits at indices 4 and 5. Taking the mean, such as 0.5 and 0.1
            // giving 0.3, keeps the mix from growing with the channel count.
            for (int c = 0; c < channels; ++c) sum += block[static_cast<size_t>(i * channels + c)];
            mono[static_cast<size_t>(i)] = sum / static_cast<float>(channels);
        }
        if (auto r = resampler->Push(mono.data(), mono.size(), out.samples); !r) return r.error();
    }
    if (auto r = resampler->Flush(out.samples); !r) return r.error();
    return out;
}

sys::Result<DecodedMessage> DecodeVoiceMessageFile(const std::string& path, int rate) {
    auto bytes = ReadFile(path);
    if (!bytes) return bytes.error();
    return DecodeVoiceMessage(bytes->data(), bytes->size(), rate, path);
}

// The result is also 0 for a readable message shorter than 48 samples, so 0 alone does not prove
// that the file is bad.
int VoiceMessageDurationMs(const std::string& path) {
    auto info = ProbeVoiceMessageFile(path);
    return info ? info->DurationMs() : 0;
}

}  // namespace voice::messages
