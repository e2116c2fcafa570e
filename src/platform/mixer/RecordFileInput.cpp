// The file driver's input: a thread that writes the WAV file's frames into the recording at the
// pace of real time, as a microphone delivers them. Frame n of the file is due at
// delay + n / rate seconds after Start; each pass (every 2 ms) writes the frames that have
// fallen due, so the record position follows the clock, not the passes. Past the file's end it
// loops, writes silence, or marks the recording disconnected.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mixer/MixerCore.h"

namespace mixer::detail {
namespace {

constexpr auto kPass = std::chrono::milliseconds(2);
constexpr size_t kSilenceFrames = 1024;

class FileRecordInput final : public RecordInput {
public:
    explicit FileRecordInput(const RecordSource& source)
        : file_(source.file), delay_(std::chrono::milliseconds(source.delayMs)), end_(source.end) {}
    ~FileRecordInput() override { Stop(); }

    Result Start(Core& core, uint64_t generation) override {
        core_ = &core;
        generation_ = generation;
        start_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] { Run(); });
        return Result::Ok;
    }

    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(stopMu_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        using clock = std::chrono::steady_clock;
        const int channels = file_->channels;
        const size_t fileFrames = file_->samples.size() / static_cast<size_t>(channels);
        const std::vector<float> silence(kSilenceFrames * static_cast<size_t>(channels), 0.0f);
        uint64_t fed = 0;  // frames delivered, file frames and silence alike
        std::unique_lock<std::mutex> stopLock(stopMu_);
        while (!stop_) {
            const auto since = clock::now() - start_ - delay_;
            const double seconds = std::max(0.0, std::chrono::duration<double>(since).count());
            const auto due = static_cast<uint64_t>(seconds * file_->frequency);
            stopLock.unlock();
            bool ended = false;
            {
                std::lock_guard<std::mutex> lock(core_->mu);
                while (fed < due) {
                    const size_t at = end_ == RecordFileEnd::Loop ? fed % fileFrames : fed;
                    size_t n = 0;
                    if (at < fileFrames) {
                        n = static_cast<size_t>(std::min<uint64_t>(due - fed, fileFrames - at));
                        core_->RecordFramesLocked(generation_, file_->samples.data() + at * static_cast<size_t>(channels),
                                                  channels, n);
                    } else if (end_ == RecordFileEnd::Silence) {
                        n = static_cast<size_t>(std::min<uint64_t>(due - fed, kSilenceFrames));
                        core_->RecordFramesLocked(generation_, silence.data(), channels, n);
                    } else {
                        ended = true;
                        break;
                    }
                    fed += n;
                }
                if (ended && core_->recording.active && core_->recording.generation == generation_)
                    core_->recording.disconnected = true;
            }
            stopLock.lock();
            if (ended) break;
            wake_.wait_for(stopLock, kPass, [this] { return stop_; });
        }
    }

    const std::shared_ptr<const WavData> file_;
    const std::chrono::milliseconds delay_;
    const RecordFileEnd end_;
    Core* core_ = nullptr;
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
    std::mutex stopMu_;
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace

std::unique_ptr<RecordInput> MakeFileRecordInput(const RecordSource& source) {
    if (!source.file || source.file->channels < 1 || source.file->samples.empty()) return nullptr;
    return std::make_unique<FileRecordInput>(source);
}

}  // namespace mixer::detail
