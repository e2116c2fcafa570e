#pragma once
// A named mix bus below the master group: its channels are summed, passed through its effect
// chain (from the tail to the head, so the head is the last unit before the group's output),
// scaled by its volume and added to the master group. Mute silences it; pause stops its channels
// from advancing. Owned by its System; Release moves its channels to the master group.
#include <memory>
#include <string>

#include "platform/mixer/MixerTypes.h"

namespace mixer {
namespace detail { struct Core; struct GroupData; }
class Dsp;

class ChannelGroup {
public:
    static constexpr int kHead = 0;
    static constexpr int kTail = -1;

    ~ChannelGroup();
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;

    Result GetName(std::string& name) const;
    Result SetVolume(float volume);
    Result GetVolume(float& volume) const;
    Result SetMute(bool mute);
    Result GetMute(bool& mute) const;
    Result SetPaused(bool paused);
    Result GetPaused(bool& paused) const;
    // index kHead (0) puts the unit first in the chain, kTail last.
    Result AddDsp(int index, Dsp* dsp);
    Result RemoveDsp(Dsp* dsp);
    Result GetNumDsps(int& count) const;
    Result GetDsp(int index, Dsp*& dsp) const;
    Result GetNumChannels(int& count) const;
    // The master group cannot be released.
    Result Release();

private:
    friend struct detail::Core;
    friend class System;
    ChannelGroup(detail::Core* core, std::unique_ptr<detail::GroupData> data);
    detail::Core* core_;
    std::unique_ptr<detail::GroupData> d_;
};

}  // namespace mixer
