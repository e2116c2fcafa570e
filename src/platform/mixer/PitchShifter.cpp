#include "platform/mixer/PitchShifter.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cstring>

namespace mixer {

PitchShifter::PitchShifter(int sampleRate) : touch_(std::make_unique<soundtouch::SoundTouch>()) {
    touch_->setChannels(2);
    touch_->setSampleRate(static_cast<unsigned>(sampleRate));
    touch_->setTempo(1.0);
    touch_->setPitch(1.0);
    // Quick seek keeps the cost low enough for several shifters in one mix.
    touch_->setSetting(SETTING_USE_QUICKSEEK, 1);
}

PitchShifter::~PitchShifter() = default;

void PitchShifter::SetRatio(float ratio) { touch_->setPitch(static_cast<double>(ratio)); }

void PitchShifter::Process(float* stereo, int frames) {
    touch_->putSamples(stereo, static_cast<unsigned>(frames));
    const unsigned have = touch_->numSamples();
    if (have < static_cast<unsigned>(frames)) {
        // Still filling the shifter's window: silence first, then what there is, so the stream stays contiguous.
        const int lead = frames - static_cast<int>(have);
        std::memset(stereo, 0, static_cast<size_t>(lead) * 2 * sizeof(float));
        touch_->receiveSamples(stereo + static_cast<size_t>(lead) * 2, have);
        return;
    }
    touch_->receiveSamples(stereo, static_cast<unsigned>(frames));
}

void PitchShifter::Reset() { touch_->clear(); }

}  // namespace mixer
