// The outputs that need no device: the null output clocked in real time on its own thread, and
// the two non-real-time writers that System::Update drives (a WAV file, or nothing).
#include <chrono>

#include "platform/mixer/MixerCore.h"

namespace mixer::detail {
namespace {

constexpr int kBlockFrames = 512;

class NullOutput final : public Output {
public:
    ~NullOutput() override { Stop(); }
    Result Start(Core& core) override {
        core_ = &core;
        // Cleared before the thread starts, so that a Start after a Stop does not leave Run's loop
        // at once.
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return Result::Ok;
    }
    void Stop() override {
        stop_ = true;
        // Waits for Run to finish its current block and sleep. Run takes Core::mu, so a caller
        // holding that lock could deadlock here. A second Stop, or one without a Start, finds
        // nothing to join.
        if (thread_.joinable()) thread_.join();
    }
    bool RealTime() const override { return true; }

private:
    void Run() {
        using clock = std::chrono::steady_clock;
        std::vector<float> buf(kBlockFrames * 2);
        auto next = clock::now();
        bool wasSuspended = false;
        while (!stop_) {
            {
                std::lock_guard<std::mutex> lock(core_->mu);
                // One block's duration: 512 frames at 44100 Hz last about 11.6 ms.
                const auto period = std::chrono::duration<double>(static_cast<double>(kBlockFrames) / core_->rate);
                if (core_->suspended) {
                    wasSuspended = true;
                } else {
                    // After a suspension the clock starts again from now: no burst to catch up.
                    if (wasSuspended) next = clock::now();
                    wasSuspended = false;
                    core_->MixLocked(buf.data(), kBlockFrames);
                }
                // Advances from the previous deadline, not from the current time, so late wake-ups
                // don't add up to drift.
                next += std::chrono::duration_cast<clock::duration>(period);
            }
            // A lag of up to 200 ms is made up by mixing blocks back to back, as sleep_until
            // returns at once for a past deadline; a longer one is dropped.
            if (next < clock::now() - std::chrono::milliseconds(200)) next = clock::now();
            // Sleeps outside the locked scope, so other threads can take Core::mu between blocks.
            std::this_thread::sleep_until(next);
        }
    }
    Core* core_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class WavOutput final : public Output {
public:
    explicit WavOutput(std::string path) : path_(std::move(path)) {}
    // The file is opened here, not in the constructor, so a bad path shows up as Start's error.
    Result Start(Core& core) override { return writer_.Open(path_, core.rate, 2) ? Result::Ok : Result::ErrOutputInit; }
    void Stop() override { writer_.Close(); }
    bool RealTime() const override { return false; }
    Result Write(const float* stereo, int frames) override {
        // The writer counts single samples, not frames: 512 stereo frames are 1024 floats.
        return writer_.Write(stereo, static_cast<size_t>(frames) * 2) ? Result::Ok : Result::ErrOutputWrite;
    }

private:
    std::string path_;
    WavWriter writer_;
};

// Inherits Write from Output, which accepts each block and discards it.
class SilentOutput final : public Output {
public:
    Result Start(Core&) override { return Result::Ok; }
    void Stop() override {}
    bool RealTime() const override { return false; }
};

}  // namespace

std::unique_ptr<Output> MakeNullOutput() { return std::make_unique<NullOutput>(); }
std::unique_ptr<Output> MakeWavOutput(const std::string& path) { return std::make_unique<WavOutput>(path); }
std::unique_ptr<Output> MakeSilentOutput() { return std::make_unique<SilentOutput>(); }

}  // namespace mixer::detail
