#pragma once
// The rules for a voice chain's reverb and pitch shifter, shared by the sound manager's voice
// group and the chat room's "voice" group. Every engine call's result goes to `check`.
#include <functional>

#include "audio/AudioTypes.h"
#include "platform/mixer/MixerTypes.h"

namespace mixer {
class Dsp;
}

namespace Base {

using MixerCheck = std::function<bool(mixer::Result)>;

// Null bypasses the reverb; a record clears the bypass and sets all thirteen values in field order.
void ApplyVoiceReverb(mixer::Dsp& reverbUnit, const ReverbParams* reverb, const MixerCheck& check);
// Below 0.5 (or not a number) bypasses the shifter; otherwise clears the bypass and sets the ratio.
void ApplyVoicePitch(mixer::Dsp& pitchUnit, float pitch, const MixerCheck& check);

}  // namespace Base
