/*
 * Each call here locks the mutex shared with the mixer, then reads or changes the effect's state,
 * so a setting never changes in the middle of a mixed block. The parameter calls treat the unit as
 * a pitch shifter if its pitch object exists and as a reverb otherwise, so the data given to the
 * constructor must hold one of the two. Release ends the object's life.
 */
#include "platform/mixer/Dsp.h"

#include <algorithm>
#include <cmath>

#include "platform/mixer/MixerCore.h"

namespace mixer {

Dsp::Dsp(detail::Core* core, std::unique_ptr<detail::DspData> data) : core_(core), d_(std::move(data)) {}
Dsp::~Dsp() = default;

Result Dsp::GetType(DspType& type) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    type = d_->type;
    return Result::Ok;
}

Result Dsp::SetBypass(bool bypass) {
    std::lock_guard<std::mutex> lock(core_->mu);
    // Coming back from bypass must not replay a stale window or tail.
    if (d_->bypass && !bypass) {
        if (d_->pitch) d_->pitch->Reset();
        if (d_->reverb) d_->reverb->Reset();
    }
    d_->bypass = bypass;
    return Result::Ok;
}

Result Dsp::GetBypass(bool& bypass) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    bypass = d_->bypass;
    return Result::Ok;
}

Result Dsp::SetParameterFloat(int index, float value) {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (d_->pitch) {
        if (index != kPitchShiftRatio) return Result::ErrInvalidParam;
        // NaN and infinities become 1.0, since clamp alone would let NaN through; a finite 3.0 is
        // stored, and read back, as 2.0.
        d_->ratio = std::isfinite(value) ? std::clamp(value, 0.5f, 2.0f) : 1.0f;
        d_->pitch->SetRatio(d_->ratio);
        return Result::Ok;
    }
    if (index < 0 || index >= kReverbParamCount) return Result::ErrInvalidParam;
    d_->reverb->SetParameter(index, value);
    return Result::Ok;
}

Result Dsp::GetParameterFloat(int index, float& value) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (d_->pitch) {
        if (index != kPitchShiftRatio) return Result::ErrInvalidParam;
        value = d_->ratio;
        return Result::Ok;
    }
    if (index < 0 || index >= kReverbParamCount) return Result::ErrInvalidParam;
    value = d_->reverb->Parameter(index);
    return Result::Ok;
}

Result Dsp::GetNumParameters(int& count) const {
    std::lock_guard<std::mutex> lock(core_->mu);
    count = d_->pitch ? 1 : kReverbParamCount;
    return Result::Ok;
}

Result Dsp::Release() {
    // The erase below destroys this object, so no member may be read after it. Detach runs first
    // because chains hold raw Dsp pointers that would otherwise dangle.
    detail::Core* core = core_;
    std::lock_guard<std::mutex> lock(core->mu);
    core->Detach(this);
    std::erase_if(core->dsps, [this](const std::unique_ptr<Dsp>& p) { return p.get() == this; });
    return Result::Ok;
}

}  // namespace mixer
