#pragma once
// A channel: one playing instance of a sound. A small value handle that stays safe to use after
// the channel has ended or its system is gone: calls then return ErrInvalidHandle, or
// ErrChannelStolen when a newer sound took the channel over. A default Channel is no channel.
#include <cstdint>
#include <memory>

#include "platform/mixer/MixerTypes.h"

namespace mixer {
namespace detail { struct Core; }
class Dsp;
class Sound;
class System;

class Channel {
public:
    Channel() = default;
    // True when this handle was ever given a channel (not whether it still plays).
    bool HasHandle() const { return generation_ != 0; }

    Result IsPlaying(bool& playing) const;
    Result GetPosition(uint32_t& position, TimeUnit unit) const;
    Result SetPosition(uint32_t position, TimeUnit unit);
    Result GetPaused(bool& paused) const;
    Result SetPaused(bool paused);
    Result GetMute(bool& mute) const;
    Result SetMute(bool mute);
    Result GetFrequency(float& frequency) const;
    Result SetFrequency(float frequency);
    Result GetVolume(float& volume) const;
    Result SetVolume(float volume);
    Result Stop();
    Result AddDsp(int index, Dsp* dsp);
    Result RemoveDsp(Dsp* dsp);

    bool operator==(const Channel& other) const { return slot_ == other.slot_ && generation_ == other.generation_; }

private:
    friend struct detail::Core;
    friend class System;
    std::weak_ptr<detail::Core> core_;
    int slot_ = -1;
    uint64_t generation_ = 0;
};

}  // namespace mixer
