#pragma once
// An effect unit: a pitch shifter or a standard reverb, in at most one chain (a channel group's
// or a channel's) at a time. Created and owned by its System; Release frees it (taking it out of
// its chain first). Thread-safe: every call takes the system's lock.
#include <memory>

#include "platform/mixer/MixerTypes.h"

namespace mixer {
namespace detail { struct Core; struct DspData; }

class Dsp {
public:
    ~Dsp();
    Dsp(const Dsp&) = delete;
    Dsp& operator=(const Dsp&) = delete;

    Result GetType(DspType& type) const;
    Result SetBypass(bool bypass);
    Result GetBypass(bool& bypass) const;
    // Values outside a parameter's range are clamped (see MixerTypes.h for the ranges).
    Result SetParameterFloat(int index, float value);
    Result GetParameterFloat(int index, float& value) const;
    Result GetNumParameters(int& count) const;
    Result Release();

private:
    friend struct detail::Core;
    friend class System;
    friend class ChannelGroup;
    friend class Channel;
    Dsp(detail::Core* core, std::unique_ptr<detail::DspData> data);
    detail::Core* core_;
    std::unique_ptr<detail::DspData> d_;
};

}  // namespace mixer
