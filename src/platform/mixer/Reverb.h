#pragma once
// The standard reverb's processing: a pre-delay, a tapped line of early reflections, and a late
// tail of eight damped feedback combs into four all-passes per side (the Schroeder/Moorer network),
// shaped by a low shelf and a high cut. Parameters and their units: see ReverbParam in MixerTypes.h.
#include <array>
#include <cstddef>
#include <vector>

#include "platform/mixer/MixerTypes.h"

namespace mixer {

class Reverb {
public:
    explicit Reverb(int sampleRate);
    // Clamps value to its range; returns the stored value.
    float SetParameter(int index, float value);
    float Parameter(int index) const { return params_[static_cast<size_t>(index)]; }
    static float DefaultParameter(int index);
    void Process(float* stereo, int frames);
    void Reset();

private:
    struct Line {
        std::vector<float> buf;
        size_t at = 0;
    };
    void Rebuild();
    int rate_;
    std::array<float, kReverbParamCount> params_{};
    Line predelay_;                       // mono input, EarlyDelay + LateDelay long
    std::array<Line, 16> combs_;          // 8 left, 8 right
    std::array<float, 16> combStore_{};   // damping state
    std::array<float, 16> combFeedback_{};
    std::array<Line, 8> allpasses_;       // 4 left, 4 right
    float damp_ = 0, allpassGain_ = 0.5f;
    int earlyTaps_[4] = {};
    int lateOffset_ = 0;
    float shelfA_ = 0, shelfGain_ = 1, shelfState_[2] = {};
    float cutA_ = 0, cutState_[2] = {};
    float wet_ = 0, dry_ = 1, mix_ = 0.5f;
};

}  // namespace mixer
