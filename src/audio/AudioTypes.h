#pragma once
// The plain types of the sound manager's face: channel group names, how a sound is opened, and
// the voice reverb's settings as scripts build them.
#include <array>
#include <cstdint>

namespace Base {

// The value is the index into the manager's group array.
enum class GroupName : int32_t { Effect = 0, Background = 1, Gaming = 2, SingMO = 3, SingMA = 4, SingVoice = 5, Num = 6 };

enum class SoundType : int32_t {
    Samples = 0,     // decoded whole into memory
    Stream = 1,      // decoded from the file while playing
    Compressed = 2,  // the file's bytes kept in memory, decoded while playing
};

// Thirteen values in the standard reverb unit's parameter order (units and ranges: see
// platform/mixer/MixerTypes.h). The host holds no presets: scripts create these.
class ReverbParams {
public:
    ReverbParams() = default;
    ReverbParams(float decayTime, float earlyDelay, float lateDelay, float hfReference, float hfDecayRatio,
                 float diffusion, float density, float lowShelfFrequency, float lowShelfGain, float highCut,
                 float earlyLateMix, float wetLevel, float dryLevel)
        : DecayTime(decayTime), EarlyDelay(earlyDelay), LateDelay(lateDelay), HFReference(hfReference),
          HFDecayRatio(hfDecayRatio), Diffusion(diffusion), Density(density), LowShelfFrequency(lowShelfFrequency),
          LowShelfGain(lowShelfGain), HighCut(highCut), EarlyLateMix(earlyLateMix), WetLevel(wetLevel),
          DryLevel(dryLevel) {}

    float DecayTime = 0;
    float EarlyDelay = 0;
    float LateDelay = 0;
    float HFReference = 0;
    float HFDecayRatio = 0;
    float Diffusion = 0;
    float Density = 0;
    float LowShelfFrequency = 0;
    float LowShelfGain = 0;
    float HighCut = 0;
    float EarlyLateMix = 0;
    float WetLevel = 0;
    float DryLevel = 0;

    // The thirteen values in field order, which is the reverb unit's parameter order.
    std::array<float, 13> Values() const {
        return {DecayTime, EarlyDelay, LateDelay, HFReference, HFDecayRatio, Diffusion, Density,
                LowShelfFrequency, LowShelfGain, HighCut, EarlyLateMix, WetLevel, DryLevel};
    }
};

}  // namespace Base
