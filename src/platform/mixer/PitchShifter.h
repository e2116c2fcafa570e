#pragma once
// The pitch shifter effect unit's processing: stereo, pitch ratio changed, tempo unchanged.
// It delays the signal by the shifter's processing latency (silence first).
#include <memory>

namespace soundtouch { class SoundTouch; }

namespace mixer {

class PitchShifter {
public:
    explicit PitchShifter(int sampleRate);
    ~PitchShifter();
    PitchShifter(const PitchShifter&) = delete;
    PitchShifter& operator=(const PitchShifter&) = delete;

    void SetRatio(float ratio);
    // In place, interleaved stereo.
    void Process(float* stereo, int frames);
    void Reset();

private:
    std::unique_ptr<soundtouch::SoundTouch> touch_;
};

}  // namespace mixer
