/*
 * Turns the samples of a playing sound into one level per frequency band and passes it to the
 * processors of that band. SetAudioSource only arms the controller; LateUpdate retries Prepare
 * until the sound's format is known, then watches the play position and calls
 * AnalyseBlockEndingAt. A block passes from temp_ (raw bytes) to buffer_ (one channel of floats)
 * to the analyzer. groups_ and bandValues_ run in parallel and must grow together.
 */
#include "effects/music/MusicEffectController.h"

#include <algorithm>
#include <cstring>

#include "audio/Sound.h"
#include "effects/spectrum/FFT.h"
#include "effects/spectrum/SpectrumAnalyzer.h"
#include "log/Debugger.h"

namespace effects {

namespace {

constexpr int kSamplesPer22050Hz = 1024;

// The first channel of `frames` frames of `channels` samples of `bits` bits, as -1..1.
void FirstChannel(const uint8_t* data, uint32_t frames, int channels, int bits, float* out) {
    const size_t stride = static_cast<size_t>(channels);
    switch (bits) {
        case 8:
            // 8-bit samples are unsigned with silence at 128: 255 gives 1, while 0 gives about
            // -1.008, slightly past the range.
            for (uint32_t i = 0; i < frames; ++i) out[i] = (static_cast<float>(data[i * stride]) - 128.0f) / 127.0f;
            return;
        case 16: {
            for (uint32_t i = 0; i < frames; ++i) {
                int16_t v;
                // Copied bytewise because a byte buffer promises no alignment for int16_t.
                std::memcpy(&v, data + 2 * i * stride, sizeof v);
                out[i] = static_cast<float>(v) * (1.0f / 32767.0f);
            }
            return;
        }
        case 24:
            for (uint32_t i = 0; i < frames; ++i) {
                const uint8_t* f = data + 3 * i * stride;
                // The three bytes go into the top of the word, lowest first, so that the signed
                // shift back by 8 extends the sign: FF FF FF becomes FFFFFF00 and then -1.
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(f[0]) << 8 | static_cast<uint32_t>(f[1]) << 16 |
                                                       static_cast<uint32_t>(f[2]) << 24) >> 8;
                out[i] = static_cast<float>(v) / 8388607.0f;
            }
            return;
        case 32:
            // 32-bit samples are taken as floats already in range, not as integers.
            for (uint32_t i = 0; i < frames; ++i) std::memcpy(out + i, data + 4 * i * stride, sizeof(float));
            return;
        default:
            // Any other depth reads as silence, so out is filled in every case.
            std::fill(out, out + frames, 0.0f);
    }
}

}  // namespace

MusicEffectController::MusicEffectController() = default;
MusicEffectController::~MusicEffectController() = default;

void MusicEffectController::Awake() {
    for (const auto& weak : _processors)
        if (const auto processor = weak.lock()) AddProcessor(processor);
}

// Bands are compared exactly and only here, so changing a processor's _range later does not move
// it to another group.
void MusicEffectController::AddProcessor(const std::shared_ptr<MusicEffectProcessor>& processor) {
    if (!processor) return;
    for (Group& group : groups_) {
        if (group.range == processor->_range) {
            group.members.push_back({processor, processor.get()});
            return;
        }
    }
    groups_.push_back(Group{processor->_range, {{processor, processor.get()}}});
    bandValues_.push_back(0);
}

void MusicEffectController::SetAudioSource(std::shared_ptr<Base::Sound> sound) {
    if (!sound || !sound->sound) {
        Debugger::LogError("MusicEffectController::the clip is null!");
        return;
    }
    sound_ = std::move(sound);
    // Without an analyzer nothing is analysed until Prepare has sized the buffers for the new
    // sound.
    analyzer_.reset();
    play_ = false;
    waiting_ = true;
}

bool MusicEffectController::Prepare() {
    if (!sound_->ready || sound_->frequency <= 0 || sound_->channels <= 0 || sound_->samplebits <= 0) return false;
    // The division drops the remainder: 48000 / 22050 is 2, giving 2048, and 96000 gives 4 and
    // 4096. A factor of 3 gives 3072, which the rounding below raises to 4096.
    int size = (sound_->frequency / 22050) * kSamplesPer22050Hz;
    // A rate below 22,050 Hz would give no block at all: such sounds use the smallest block.
    if (size < kSamplesPer22050Hz) size = kSamplesPer22050Hz;
    size = static_cast<int>(FFT::NextPowerOfTwo(static_cast<uint32_t>(size)));
    analyzer_ = std::make_unique<SpectrumAnalyzer>(sound_->frequency, size, 0.0f, 0.0f);
    numSamples_ = size;
    buffer_.assign(static_cast<size_t>(size), 0.0f);
    // Sized in bytes for all channels: 2048 frames of 16-bit stereo take 8192.
    temp_.assign(static_cast<size_t>(size) * static_cast<size_t>(sound_->channels) * static_cast<size_t>(sound_->samplebits / 8), 0);
    waiting_ = false;
    return true;
}

bool MusicEffectController::ReadBlock(uint32_t end) {
    const uint32_t frames = static_cast<uint32_t>(numSamples_);
    // Too early in the sound for a full block; end - frames would wrap around.
    if (end < frames) return false;
    const uint32_t copied = sound_->GetData(temp_, end - frames, frames);
    // A short read is refused, so stale bytes from an earlier block are never analysed.
    if (copied < temp_.size()) return false;
    FirstChannel(temp_.data(), frames, sound_->channels, sound_->samplebits, buffer_.data());
    return true;
}

void MusicEffectController::Hand(size_t group, float value) {
    bandValues_[group] = value;
    for (const Member& member : groups_[group].members)
        if (!member.weak.expired()) member.processor->HandleValue(value);
}

void MusicEffectController::HandAll(float value) {
    for (size_t g = 0; g < groups_.size(); ++g) Hand(g, value);
}

void MusicEffectController::LateUpdate() {
    if (!sound_ || !sound_->sound) return;
    if (waiting_ && !Prepare()) return;
    if (!analyzer_) return;
    const bool playingNow = sound_->GetIsPlaying();
    if (!play_) {
        if (!playingNow) return;
        play_ = true;
        // The first playing frame only marks the position; analysis waits for a block beyond it.
        curIndex_ = sound_->GetTimeSamples();
        return;
    }
    if (!playingNow) {
        play_ = false;
        HandAll(0);
        return;
    }
    const uint32_t position = sound_->GetTimeSamples();
    // The unsigned difference makes a backward jump look huge: from 5000 to 100 it is 4294962396.
    if (position - curIndex_ <= static_cast<uint32_t>(numSamples_)) return;
    // Moves on only after success, so a failed read is tried again next frame.
    if (AnalyseBlockEndingAt(position)) curIndex_ = position;
}

bool MusicEffectController::AnalyseBlockEndingAt(uint32_t position) {
    if (!sound_ || !sound_->sound || !analyzer_ || !ReadBlock(position)) return false;
    analyzer_->ComputeFFT(buffer_, numSamples_);
    for (size_t g = 0; g < groups_.size(); ++g) Hand(g, analyzer_->GetAverageValue(groups_[g].range.x, groups_[g].range.y));
    ++analysedBlocks_;
    return true;
}

void MusicEffectController::OnDisable() {
    if (play_) HandAll(0);
}

}  // namespace effects
