/*
 * Carries each operation on a playing channel from a small handle to the slot in the mixer core
 * that holds its state. Calls go through WithSlot, which takes the core's mutex, looks the handle
 * up and runs a short lambda on the live slot. Setters store plain values that the mix reads at
 * its next block. Getters write a neutral value first, so a dead handle still leaves the output
 * defined.
 */
#include "platform/mixer/Channel.h"

#include <algorithm>
#include <cmath>

#include "platform/mixer/MixerCore.h"

namespace mixer {
namespace {

// Runs body(core, slot) under the system's lock if the handle still names a live channel.
template <typename Body>
Result WithSlot(const std::weak_ptr<detail::Core>& weak, const Channel& handle, Body body) {
    // The strong pointer is taken before the mutex and outlives the lock guard, so the core cannot
    // be destroyed while its mutex is held. The body runs under that mutex and must not call
    // Channel or ChannelGroup methods that lock it again.
    std::shared_ptr<detail::Core> core = weak.lock();
    if (!core) return Result::ErrInvalidHandle;
    std::lock_guard<std::mutex> lock(core->mu);
    Result why = Result::Ok;
    detail::ChannelSlot* slot = core->Find(handle, why);
    if (!slot) return why;
    return body(*core, *slot);
}

}  // namespace

// Finding the slot is the whole test: a paused or muted channel still counts as playing, and an
// ended one gives false together with the error.
Result Channel::IsPlaying(bool& playing) const {
    playing = false;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot&) {
        playing = true;
        return Result::Ok;
    });
}

Result Channel::GetPosition(uint32_t& position, TimeUnit unit) const {
    position = 0;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        const double frames = s.position;
        switch (unit) {
            case TimeUnit::Pcm: position = static_cast<uint32_t>(frames); break;
            // Uses the sound's own rate, not the channel's playback frequency: frame 22050 of a
            // 44100 Hz sound is 500 ms at any pitch.
            case TimeUnit::Ms: position = static_cast<uint32_t>(frames * 1000.0 / s.sound->frequency); break;
            case TimeUnit::PcmBytes: position = static_cast<uint32_t>(frames) * static_cast<uint32_t>(s.sound->FrameBytes()); break;
        }
        return Result::Ok;
    });
}

Result Channel::SetPosition(uint32_t position, TimeUnit unit) {
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        double frames = position;
        // Rounds down to a whole frame: 1 ms at 44100 Hz is 44.1 and becomes frame 44.
        if (unit == TimeUnit::Ms) frames = std::floor(position * static_cast<double>(s.sound->frequency) / 1000.0);
        if (unit == TimeUnit::PcmBytes) frames = position / s.sound->FrameBytes();
        if (frames >= s.sound->lengthFrames) return Result::ErrInvalidParam;
        // Only the number moves here. For a streamed sound, ReadFrames notices the jump at the
        // next mix and seeks the decoder.
        s.position = frames;
        return Result::Ok;
    });
}

Result Channel::GetPaused(bool& paused) const {
    paused = false;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        paused = s.paused;
        return Result::Ok;
    });
}

Result Channel::SetPaused(bool paused) {
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        s.paused = paused;
        return Result::Ok;
    });
}

Result Channel::GetMute(bool& mute) const {
    mute = false;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        mute = s.mute;
        return Result::Ok;
    });
}

Result Channel::SetMute(bool mute) {
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        s.mute = mute;
        return Result::Ok;
    });
}

Result Channel::GetFrequency(float& frequency) const {
    frequency = 0;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        frequency = s.frequency;
        return Result::Ok;
    });
}

// The lower bound also keeps the step in RenderChannel above zero, which that method divides by.
Result Channel::SetFrequency(float frequency) {
    // Bounded so that one block never needs more than a few thousand source frames.
    if (!std::isfinite(frequency) || frequency < 1.0f || frequency > 768000.0f) return Result::ErrInvalidParam;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        s.frequency = frequency;
        return Result::Ok;
    });
}

Result Channel::GetVolume(float& volume) const {
    volume = 0;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        volume = s.volume;
        return Result::Ok;
    });
}

Result Channel::SetVolume(float volume) {
    if (!std::isfinite(volume)) return Result::ErrInvalidParam;
    return WithSlot(core_, *this, [&](detail::Core&, detail::ChannelSlot& s) {
        // Negative volumes become silence, but there is no upper limit: 2.0 doubles the samples.
        s.volume = std::max(0.0f, volume);
        return Result::Ok;
    });
}

Result Channel::Stop() {
    return WithSlot(core_, *this, [&](detail::Core& core, detail::ChannelSlot& s) {
        core.EndChannel(s);
        return Result::Ok;
    });
}

Result Channel::AddDsp(int index, Dsp* dsp) {
    if (!dsp) return Result::ErrInvalidParam;
    return WithSlot(core_, *this, [&](detail::Core& core, detail::ChannelSlot& s) {
        if (dsp->d_->group || dsp->d_->slot >= 0) return Result::ErrDspInUse;
        // A negative index appends and a too large one is cut to the end: in a chain of two, both
        // -1 and 5 insert at 2.
        const size_t at = index < 0 ? s.chain.size() : std::min(s.chain.size(), static_cast<size_t>(index));
        s.chain.insert(s.chain.begin() + static_cast<std::ptrdiff_t>(at), dsp);
        // The unit remembers its slot by index, with -1 for none; Detach uses that number to find
        // the chain again.
        dsp->d_->slot = static_cast<int>(&s - core.slots.data());
        return Result::Ok;
    });
}

Result Channel::RemoveDsp(Dsp* dsp) {
    if (!dsp) return Result::ErrInvalidParam;
    return WithSlot(core_, *this, [&](detail::Core& core, detail::ChannelSlot& s) {
        if (dsp->d_->slot != static_cast<int>(&s - core.slots.data())) return Result::ErrDspNotFound;
        core.Detach(dsp);
        return Result::Ok;
    });
}

}  // namespace mixer
