/*
 * Wraps one libswresample context that converts mono float samples and appends the result to the
 * caller's vector. Create chooses between a context and none at all, and a null swr_ then makes
 * Push copy and Flush do nothing. Otherwise both go through Convert, with Flush called after the
 * final Push to bring out the samples the filter kept back.
 */
#include "platform/voice/messages/MonoResampler.h"

#include <cstdint>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace voice::messages {

bool IsOpusRate(int rate) { return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000; }

sys::Result<MonoResampler> MonoResampler::Create(int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0)
        return sys::Fail("resampling from " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) +
                         " Hz: not a sample rate");
    if (inRate == outRate) return MonoResampler(inRate, outRate, nullptr);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, outRate, &mono, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        // Frees a context that was allocated but failed to initialise; swr_free accepts a null one
        // as well.
        swr_free(&swr);
        return sys::Fail("cannot resample from " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) + " Hz");
    }
    return MonoResampler(inRate, outRate, swr);
}

// Taking swr_ away from other leaves a single owner, so the context is freed once.
MonoResampler::MonoResampler(MonoResampler&& other) noexcept
    : inRate_(other.inRate_), outRate_(other.outRate_), swr_(std::exchange(other.swr_, nullptr)) {}

MonoResampler& MonoResampler::operator=(MonoResampler&& other) noexcept {
    // Without this check, assigning an object to itself would free the context it is meant to
    // keep.
    if (this != &other) {
        swr_free(&swr_);
        inRate_ = other.inRate_;
        outRate_ = other.outRate_;
        swr_ = std::exchange(other.swr_, nullptr);
    }
    return *this;
}

MonoResampler::~MonoResampler() { swr_free(&swr_); }

sys::Result<> MonoResampler::Push(const float* in, size_t count, std::vector<float>& out) {
    if (!swr_) {
        out.insert(out.end(), in, in + count);
        return {};
    }
    return Convert(in, count, out);
}

sys::Result<> MonoResampler::Flush(std::vector<float>& out) {
    if (!swr_) return {};
    return Convert(nullptr, 0, out);
}

sys::Result<> MonoResampler::Convert(const float* in, size_t count, std::vector<float>& out) {
    // An upper bound that includes samples held from earlier calls. out grows by it, swr_convert
    // writes into the new tail, and the tail is then cut to what was really produced; on failure
    // out gets its old size back.
    const int64_t room = swr_get_out_samples(swr_, static_cast<int>(count));
    if (room < 0) return sys::Fail("resampling failed");
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room));
    auto* dst = reinterpret_cast<uint8_t*>(out.data() + at);
    const auto* src = reinterpret_cast<const uint8_t*>(in);
    // A null source tells swr_convert to drain what it has buffered, which is how Flush uses this
    // call.
    const int got = swr_convert(swr_, &dst, static_cast<int>(room), in ? &src : nullptr, static_cast<int>(count));
    if (got < 0) {
        out.resize(at);
        return sys::Fail("resampling failed");
    }
    out.resize(at + static_cast<size_t>(got));
    return {};
}

}  // namespace voice::messages
