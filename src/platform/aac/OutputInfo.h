#pragma once
// Inside the aac_converter library (not for other folders): the check both file outputs make of
// their extra driver data at init.
#include "platform/aac/AacConverter.h"
#include "platform/mixer/Plugins.h"

namespace aacconv {

// The output info, or null when it names no file, asks for other than 1 or 2 channels or another
// rate than the mixer mixes at, or the mixer does not deliver stereo.
inline const AacOutputInfo* CheckedOutputInfo(const mixer::OutputState* state, const void* extra) {
    const auto* info = static_cast<const AacOutputInfo*>(extra);
    if (!info || !info->path || !*info->path || info->channels < 1 || info->channels > 2 ||
        info->frequency != state->rate || state->channels != 2)
        return nullptr;
    return info;
}

}  // namespace aacconv
