// The Ogg Opus stream as this writer lays it out:
//   page 0: the identification header "OpusHead" (version 1, one channel, pre-skip, the input rate,
//           no gain, mapping family 0), alone on its page with the beginning-of-stream flag;
//   page 1: the comment header "OpusTags" (the vendor, no comments), alone on its page;
//   then audio pages of 20 ms packets. A packet's granule position is the number of 48 kHz samples
//   the stream decodes to up to its end (the pre-skip is the first of them); the last packet carries the end-of-stream flag and a
//   granule of pre-skip + the input's length, so a decoder drops the padding of the last frame.
// The encoder is fed the encoder's look-ahead in silence at the end, so the last real samples
// leave it before the stream ends.
#include "platform/voice/messages/VoiceMessageWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <ogg/ogg.h>
#include <opus.h>

#include "platform/sys/ReplaceFile.h"
#include "platform/voice/messages/MonoResampler.h"

namespace voice::messages {
namespace {

constexpr int kMaxPacketBytes = 4000;
constexpr char kVendor[] = "zorv voice messages";

void PutLe16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void PutLe32(std::vector<unsigned char>& out, uint32_t v) {
    PutLe16(out, v & 0xffff);
    PutLe16(out, v >> 16);
}

std::string OpusText(int error) { return opus_strerror(error); }

}  // namespace

struct VoiceMessageWriter::State {
    std::string path;
    std::string partPath;
    int fd = -1;
    int inputRate = 0;
    int channels = 0;
    int encodeRate = 0;
    int frameSamples = 0;  // per packet, at encodeRate
    int preSkip48k = 0;
    int lookahead = 0;     // at encodeRate
    uint64_t maxFrames = 0;
    uint64_t taken = 0;    // input frames
    uint64_t encoded = 0;  // samples at encodeRate handed to the encoder, padding included
    int64_t packetNo = 0;
    bool broken = false;
    bool done = false;
    OpusEncoder* encoder = nullptr;
    ogg_stream_state ogg{};
    bool oggReady = false;
    MonoResampler resampler;
    std::vector<float> mono;     // scratch: one Write's input, mixed down
    std::vector<float> pending;  // at encodeRate, not yet a whole frame
    std::vector<unsigned char> packet;

    explicit State(MonoResampler r) : resampler(std::move(r)) {}
    ~State() {
        if (encoder) opus_encoder_destroy(encoder);
        if (oggReady) ogg_stream_clear(&ogg);
        if (fd >= 0) ::close(fd);
        if (!done && !partPath.empty()) ::unlink(partPath.c_str());
    }

    sys::Result<> WritePage(const ogg_page& page) {
        if (auto r = sys::WriteFully(fd, page.header, static_cast<size_t>(page.header_len), partPath); !r) return r;
        return sys::WriteFully(fd, page.body, static_cast<size_t>(page.body_len), partPath);
    }
    // flush: end the current page now (headers, the stream's end); otherwise pages are written as
    // they fill.
    sys::Result<> Submit(std::vector<unsigned char>& bytes, int64_t granule, bool bos, bool eos, bool flush) {
        ogg_packet op{};
        op.packet = bytes.data();
        op.bytes = static_cast<long>(bytes.size());
        op.b_o_s = bos ? 1 : 0;
        op.e_o_s = eos ? 1 : 0;
        op.granulepos = granule;
        op.packetno = packetNo++;
        if (ogg_stream_packetin(&ogg, &op) != 0) return sys::Fail(partPath + ": the Ogg stream refused a packet");
        ogg_page page;
        while (flush ? ogg_stream_flush(&ogg, &page) : ogg_stream_pageout(&ogg, &page))
            if (auto r = WritePage(page); !r) return r;
        return {};
    }
    // Every sample the packets so far decode to, the pre-skip among them.
    uint64_t Granule() const { return encoded * 48000 / static_cast<uint64_t>(encodeRate); }

    sys::Result<> EncodeFrame(const float* samples, bool last, uint64_t lastGranule) {
        packet.resize(kMaxPacketBytes);
        const int bytes = opus_encode_float(encoder, samples, frameSamples, packet.data(), kMaxPacketBytes);
        if (bytes < 0) return sys::Fail(partPath + ": Opus encoding failed: " + OpusText(bytes));
        packet.resize(static_cast<size_t>(bytes));
        encoded += static_cast<uint64_t>(frameSamples);
        return Submit(packet, static_cast<int64_t>(last ? lastGranule : Granule()), false, last, last);
    }
    sys::Result<> EncodeWholeFrames() {
        const size_t frame = static_cast<size_t>(frameSamples);
        size_t at = 0;
        for (; pending.size() - at >= frame; at += frame)
            if (auto r = EncodeFrame(pending.data() + at, false, 0); !r) return r;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        return {};
    }
};

VoiceMessageWriter::VoiceMessageWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
VoiceMessageWriter::~VoiceMessageWriter() = default;

sys::Result<std::unique_ptr<VoiceMessageWriter>> VoiceMessageWriter::Create(const std::string& path, int sampleRate,
                                                                            int channels, WriterOptions options) {
    if (path.empty()) return sys::Fail("voice message: no file name");
    if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8)
        return sys::Fail(path + ": cannot record " + std::to_string(channels) + " channels at " +
                         std::to_string(sampleRate) + " Hz");
    if (options.maxMs <= 0) return sys::Fail(path + ": the length limit must be positive");
    const int encodeRate = IsOpusRate(sampleRate) ? sampleRate : 48000;
    auto resampler = MonoResampler::Create(sampleRate, encodeRate);
    if (!resampler) return resampler.error();
    auto s = std::make_unique<State>(std::move(resampler.value()));
    s->path = path;
    s->inputRate = sampleRate;
    s->channels = channels;
    s->encodeRate = encodeRate;
    s->frameSamples = encodeRate / 50;
    s->maxFrames = static_cast<uint64_t>(options.maxMs) * static_cast<uint64_t>(sampleRate) / 1000;

    int error = OPUS_OK;
    s->encoder = opus_encoder_create(encodeRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) return sys::Fail(path + ": cannot create the Opus encoder: " + OpusText(error));
    opus_encoder_ctl(s->encoder, OPUS_SET_BITRATE(options.bitrate));
    opus_encoder_ctl(s->encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(s->encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    s->lookahead = lookahead;
    s->preSkip48k = lookahead * (48000 / encodeRate);

    std::random_device random;
    if (ogg_stream_init(&s->ogg, static_cast<int>(random())) != 0) return sys::Fail(path + ": cannot start the Ogg stream");
    s->oggReady = true;

    s->partPath = path + ".part";
    s->fd = ::open(s->partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (s->fd < 0) {
        const std::string why = std::strerror(errno);
        s->partPath.clear();  // nothing of ours to remove
        return sys::Fail("cannot create " + path + ".part: " + why);
    }

    std::vector<unsigned char> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
    PutLe16(head, static_cast<uint32_t>(s->preSkip48k));
    PutLe32(head, static_cast<uint32_t>(sampleRate));
    PutLe16(head, 0);   // output gain
    head.push_back(0);  // mapping family: mono or stereo, no table
    if (auto r = s->Submit(head, 0, true, false, true); !r) return r.error();
    std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutLe32(tags, sizeof kVendor - 1);
    tags.insert(tags.end(), kVendor, kVendor + sizeof kVendor - 1);
    PutLe32(tags, 0);
    if (auto r = s->Submit(tags, 0, false, false, true); !r) return r.error();
    return std::unique_ptr<VoiceMessageWriter>(new VoiceMessageWriter(std::move(s)));
}

sys::Result<size_t> VoiceMessageWriter::Write(const float* interleaved, size_t frames) {
    State& s = *s_;
    if (s.broken || s.done) return sys::Fail(s.path + ": the message is already closed");
    const size_t take = static_cast<size_t>(std::min<uint64_t>(frames, s.maxFrames - s.taken));
    if (take == 0) return size_t{0};
    const size_t channels = static_cast<size_t>(s.channels);
    s.mono.resize(take);
    for (size_t i = 0; i < take; ++i) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
        s.mono[i] = sum / static_cast<float>(channels);
    }
    auto r = s.resampler.Push(s.mono.data(), take, s.pending);
    if (r) r = s.EncodeWholeFrames();
    if (!r) {
        s.broken = true;
        return r.error();
    }
    s.taken += take;
    return take;
}

sys::Result<size_t> VoiceMessageWriter::Write(const int16_t* interleaved, size_t frames) {
    const size_t channels = static_cast<size_t>(s_->channels);
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(interleaved[i]) / 32768.0f;
    return Write(samples.data(), frames);
}

bool VoiceMessageWriter::Full() const { return s_->taken >= s_->maxFrames; }
uint64_t VoiceMessageWriter::FramesWritten() const { return s_->taken; }
int VoiceMessageWriter::DurationMs() const {
    return static_cast<int>(s_->taken * 1000 / static_cast<uint64_t>(s_->inputRate));
}
const std::string& VoiceMessageWriter::path() const { return s_->path; }

sys::Result<> VoiceMessageWriter::Finish() {
    State& s = *s_;
    if (s.broken || s.done) return sys::Fail(s.path + ": the message is already closed");
    auto fail = [&s](sys::Error e) -> sys::Result<> {
        s.broken = true;
        return e;
    };
    if (auto r = s.resampler.Flush(s.pending); !r) return fail(r.error());
    // The length as the encoder saw it: the input, on the encoder's clock.
    const uint64_t realSamples = s.taken * static_cast<uint64_t>(s.encodeRate) / static_cast<uint64_t>(s.inputRate);
    const uint64_t lastGranule = static_cast<uint64_t>(s.preSkip48k) + realSamples * 48000 / static_cast<uint64_t>(s.encodeRate);
    s.pending.resize(static_cast<size_t>(realSamples - std::min<uint64_t>(realSamples, s.encoded)), 0.0f);
    s.pending.insert(s.pending.end(), static_cast<size_t>(s.lookahead), 0.0f);
    const size_t frame = static_cast<size_t>(s.frameSamples);
    s.pending.resize((s.pending.size() + frame - 1) / frame * frame, 0.0f);
    for (size_t at = 0; at < s.pending.size(); at += frame) {
        const bool last = at + frame == s.pending.size();
        if (auto r = s.EncodeFrame(s.pending.data() + at, last, lastGranule); !r) return fail(r.error());
    }
    s.pending.clear();
    const int fd = std::exchange(s.fd, -1);
    if (::close(fd) != 0) return fail(sys::Fail("cannot close " + s.partPath + ": " + std::strerror(errno)));
    if (auto r = sys::RenameIntoPlace(s.partPath, s.path, sys::Durability::Synced); !r) return fail(r.error());
    s.done = true;
    return {};
}

void VoiceMessageWriter::Abandon() {
    State& s = *s_;
    if (s.done) return;
    if (s.fd >= 0) ::close(std::exchange(s.fd, -1));
    if (!s.partPath.empty()) ::unlink(s.partPath.c_str());
    s.partPath.clear();
    s.broken = true;
}

}  // namespace voice::messages
