/*
 * Switches a reverb or pitch unit between bypassed and active and writes its parameters, passing
 * each engine result to the caller's check without stopping on a failure.
 */
#include "audio/VoiceEffects.h"

#include "platform/mixer/Dsp.h"

namespace Base {

void ApplyVoiceReverb(mixer::Dsp& reverbUnit, const ReverbParams* reverb, const MixerCheck& check) {
    if (!reverb) {
        check(reverbUnit.SetBypass(true));
        return;
    }
    check(reverbUnit.SetBypass(false));
    const auto values = reverb->Values();
    // The loop index doubles as the engine's parameter number, so Values() must keep that order.
    for (int i = 0; i < mixer::kReverbParamCount; ++i)
        check(reverbUnit.SetParameterFloat(i, values[static_cast<size_t>(i)]));
}

void ApplyVoicePitch(mixer::Dsp& pitchUnit, float pitch, const MixerCheck& check) {
    // NaN compares false everywhere: it bypasses rather than reaching the shifter.
    if (!(pitch >= 0.5f)) {
        check(pitchUnit.SetBypass(true));
        return;
    }
    check(pitchUnit.SetBypass(false));
    check(pitchUnit.SetParameterFloat(mixer::kPitchShiftRatio, pitch));
}

}  // namespace Base
