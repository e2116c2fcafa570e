// The output that hands the mix to an output plug-in (Plugins.h). Not real-time: System::Update
// mixes each block and passes it on here, under the system's lock.
#include "platform/mixer/MixerCore.h"

namespace mixer::detail {
namespace {

class PluginOutput final : public Output {
public:
    PluginOutput(const OutputDescription* description, const void* extraDriverData)
        : description_(description), extra_(extraDriverData) {}
    ~PluginOutput() override { Stop(); }
    Result Start(Core& core) override {
        state_ = OutputState{};
        state_.rate = core.rate;
        state_.channels = 2;
        const Result r = description_->init(&state_, extra_);
        started_ = r == Result::Ok;
        return r;
    }
    void Stop() override {
        if (!started_) return;
        started_ = false;
        stopResult_ = description_->close ? description_->close(&state_) : Result::Ok;
    }
    Result StopResult() const override { return stopResult_; }
    bool RealTime() const override { return false; }
    Result Write(const float* stereo, int frames) override {
        return started_ ? description_->write(&state_, stereo, frames) : Result::ErrUninitialized;
    }

private:
    const OutputDescription* description_;
    const void* extra_;
    OutputState state_;
    bool started_ = false;
    Result stopResult_ = Result::Ok;
};

}  // namespace

std::unique_ptr<Output> MakePluginOutput(const OutputDescription* description, const void* extraDriverData) {
    return std::make_unique<PluginOutput>(description, extraDriverData);
}

}  // namespace mixer::detail
