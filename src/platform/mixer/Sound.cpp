/*
 * Gives callers access to one sound's shared data under the core's mutex. The getters zero their
 * outputs and then return the open error or ErrNotReady until the sound is Ready. Lock hands out a
 * staging copy of the samples, and Unlock writes that copy back. Release detaches the sound from
 * channels and recording before freeing it, so the pointer is dead afterwards.
 */
#include "platform/mixer/Sound.h"

#include <algorithm>
#include <cstring>

#include "platform/mixer/MixerCore.h"

namespace mixer {

Sound::Sound(detail::Core* core, std::unique_ptr<detail::SoundData> data) : core_(core), d_(std::move(data)) {}

// Destroying a thread that is still joinable ends the program. The loader takes the core's lock to
// publish, so this must run without that lock held.
Sound::~Sound() {
    if (d_->loader.joinable()) d_->loader.join();
}

Result Sound::GetOpenState(OpenState& state, Result* openResult) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    state = d_->state;
    // Playing is worked out here and never stored: the state in the data stays Ready, which the
    // other calls test for.
    if (state == OpenState::Ready && d_->streamed && d_->playing > 0) state = OpenState::Playing;
    if (openResult) *openResult = d_->openResult;
    return Result::Ok;
}

Result Sound::GetDefaults(float& frequency) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    frequency = 0;
    if (d_->state != OpenState::Ready) return d_->state == OpenState::Error ? d_->openResult : Result::ErrNotReady;
    frequency = static_cast<float>(d_->frequency);
    return Result::Ok;
}

Result Sound::GetFormat(SoundFormat& format, int& channels, int& bits) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    format = SoundFormat::None;
    channels = bits = 0;
    if (d_->state != OpenState::Ready) return d_->state == OpenState::Error ? d_->openResult : Result::ErrNotReady;
    format = d_->format;
    channels = d_->channels;
    bits = d_->format == SoundFormat::PcmFloat ? 32 : 16;
    return Result::Ok;
}

Result Sound::GetLength(uint32_t& length, TimeUnit unit) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    length = 0;
    if (d_->state != OpenState::Ready) return d_->state == OpenState::Error ? d_->openResult : Result::ErrNotReady;
    switch (unit) {
        case TimeUnit::Pcm: length = d_->lengthFrames; break;
        // The 1000ull widens the product to 64 bits: 10,000,000 frames times 1000 would overflow
        // 32 bits, but at 48 kHz correctly gives 208333 ms.
        case TimeUnit::Ms: length = static_cast<uint32_t>(d_->lengthFrames * 1000ull / static_cast<uint64_t>(d_->frequency)); break;
        case TimeUnit::PcmBytes: length = d_->lengthFrames * static_cast<uint32_t>(d_->FrameBytes()); break;
    }
    return Result::Ok;
}

Result Sound::GetMode(Mode& mode) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    mode = d_->mode;
    return Result::Ok;
}

Result Sound::Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2) {
    if (!ptr1 || !len1) return Result::ErrInvalidParam;
    *ptr1 = nullptr;
    *len1 = 0;
    if (ptr2) *ptr2 = nullptr;
    if (len2) *len2 = 0;
    std::lock_guard<std::mutex> lock(core_->mu);
    detail::SoundData& s = *d_;
    if (s.state != OpenState::Ready) return s.state == OpenState::Error ? s.openResult : Result::ErrNotReady;
    if (s.streamed) return Result::ErrUnsupported;
    if (s.locked) return Result::ErrUnsupported;
    const auto size = static_cast<uint32_t>(s.pcm.size());
    if (offset >= size || length == 0) return Result::ErrInvalidParam;
    const uint32_t first = std::min(length, size - offset);
    uint32_t second = 0;
    // In a looping sound of 1000 bytes, offset 900 and length 300 give pieces of 100 and 200.
    // Capping the second piece at offset stops it from overlapping the first. A caller that passes
    // no second pointer or length gets only the first piece.
    if (length > first && s.Looping() && ptr2 && len2) second = std::min(length - first, offset);
    s.lockCopy.assign(s.pcm.begin() + offset, s.pcm.begin() + offset + first);
    // Both pieces sit back to back in one buffer. Growing it may move it, so the pointers are
    // taken only afterwards.
    s.lockCopy.insert(s.lockCopy.end(), s.pcm.begin(), s.pcm.begin() + second);
    s.lockOffset = offset;
    s.lockLen1 = first;
    s.lockLen2 = second;
    s.locked = true;
    *ptr1 = s.lockCopy.data();
    *len1 = first;
    if (second > 0) {
        *ptr2 = s.lockCopy.data() + first;
        *len2 = second;
    }
    return Result::Ok;
}

Result Sound::Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    std::lock_guard<std::mutex> lock(core_->mu);
    detail::SoundData& s = *d_;
    // The caller must return exactly what Lock gave out, lengths included. On a mismatch nothing
    // is copied and the sound stays locked, so Unlock can be called again.
    if (!s.locked || ptr1 != s.lockCopy.data() || len1 != s.lockLen1 || len2 != s.lockLen2 ||
        (len2 > 0 && ptr2 != s.lockCopy.data() + s.lockLen1))
        return Result::ErrInvalidParam;
    std::memcpy(s.pcm.data() + s.lockOffset, s.lockCopy.data(), s.lockLen1);
    if (s.lockLen2 > 0) std::memcpy(s.pcm.data(), s.lockCopy.data() + s.lockLen1, s.lockLen2);
    s.locked = false;
    return Result::Ok;
}

Result Sound::Release() {
    detail::Core* core = core_;
    // The loader publishes under the lock: wait for it without holding the lock.
    if (d_->loader.joinable()) d_->loader.join();
    std::unique_lock<std::mutex> lock(core->mu);
    // Slots hold a plain pointer to the sound's data, so they must let go before it is freed.
    for (auto& slot : core->slots)
        if (slot.active && slot.sound == d_.get()) core->EndChannel(slot);
    if (core->recording.active && core->recording.sound == d_.get()) core->StopRecordingLocked(lock);
    std::unique_ptr<Sound> self;
    for (auto& p : core->sounds)
        if (p.get() == this) self = std::move(p);
    // Moving the owner out left a null entry behind. The unlock that follows lets the destructor
    // run without the lock.
    std::erase(core->sounds, nullptr);
    lock.unlock();
    return Result::Ok;  // `self` frees this sound on return
}

}  // namespace mixer
