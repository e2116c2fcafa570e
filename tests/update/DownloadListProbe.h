#pragma once
// For the download scheduler's tests: frames driven by hand, a record of what a list reported and
// on which frame, records for served files, and the class-wide settings restored after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServedFolder.h"
#include "base/FileHelper.h"
#include "platform/engine/core/Clock.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/FrameLoop.h"
#include "support/LogCapture.h"
#include "update/download/Downloader.h"
#include "update/download/HttpGet.h"

namespace testsupport {

inline int SizeKiB(size_t bytes) { return bytes == 0 ? 1 : static_cast<int>((bytes - 1) / 1024 + 1); }

// What one list reported. onSingleFinish comes from worker threads, the rest on the main thread.
class ListProbe {
public:
    explicit ListProbe(const int* frame) : frame_(frame) {}

    Base::Downloader::FinishCallback Finish() {
        return [this](const Base::Downloader::TempArgs&) {
            ++finishCalls;
            finishFrame = *frame_;
        };
    }
    Base::Downloader::ProgressCallback Progress() {
        return [this](const Base::Downloader::ProgressParam& p) {
            progress.push_back(p.fraction);
            lastProgressFrame = *frame_;
        };
    }
    Base::Downloader::SingleFinishCallback Single() {
        return [this](const Base::DownloadFile& file) {
            std::lock_guard<std::mutex> guard(lock_);
            singles.push_back(file.savePath);
        };
    }
    std::vector<std::string> Singles() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> sorted = singles;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    bool finished() const { return finishCalls > 0; }
    bool ProgressNeverDecreased() const { return std::is_sorted(progress.begin(), progress.end()); }

    int finishCalls = 0;
    int finishFrame = -1;
    int lastProgressFrame = -1;
    std::vector<float> progress;

private:
    const int* frame_;
    std::mutex lock_;
    std::vector<std::string> singles;
};

class DownloadListTest : public ::testing::Test {
protected:
    using Downloader = Base::Downloader;
    using Fault = ContentServer::Fault;

    void SetUp() override {
        engine::Clock::Instance().SetManual(true);
        engine::SetHttpTimeouts({2000, 2000});
    }
    void TearDown() override {
        // Lists of a failing test end before the server and the folders go.
        Downloader::ClearDownloadingTask();
        FramesUntil([] { return Downloader::DownloadingCount() == 0; });
        engine::MainThreadQueue::Instance().Drain();
        Downloader::downloadType = saved_[0];
        Downloader::retriesNum = saved_[1];
        Downloader::maxDownloadCnt = saved_[2];
        Downloader::maxBreakSize = saved_[3];
        Downloader::singleThreadDownloadSize = saved_[4];
        Downloader::downloaderTaskLimit = saved_[5];
        engine::SetHttpTimeouts({});
    }

    void Frame() {
        ++frame;
        engine::FrameLoop::Instance().RunFrame(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 8000) {
        for (int i = 0; i < maxFrames && !done(); ++i) Frame();
        return done();
    }
    bool Finish(const ListProbe& probe) {
        return FramesUntil([&] { return probe.finished(); });
    }

    // A served file and its record (CRC of its bytes, size in KiB).
    Base::DownloadFile Served(const std::string& name, const std::string& bytes) {
        served.Put(name, bytes);
        return Base::DownloadFile(served.Url(name), "", Out(name), SizeKiB(bytes.size()), FileHelper::GetCrc(bytes));
    }
    std::string Out(const std::string& name) const { return served.Out(name).string(); }
    std::vector<std::string> RequestedPaths() {
        std::vector<std::string> paths;
        for (const auto& r : served.server().Requests()) paths.push_back(r.path);
        return paths;
    }

    static Fault MakeFault(Fault::Kind kind, int64_t bytes, int times = -1) {
        Fault f{kind};
        f.bytes = bytes;
        f.times = times;
        return f;
    }

    // Texts of the given log type (3 = log, 2 = warning, 0 = error) that contain `part`.
    std::vector<std::string> Logged(int type, const std::string& part) const { return logs.Texts(type, part); }

    LogCapture logs;
    ServedFolder served;
    int frame = 0;

private:
    const int saved_[6] = {Downloader::downloadType,   Downloader::retriesNum,
                           Downloader::maxDownloadCnt, Downloader::maxBreakSize,
                           Downloader::singleThreadDownloadSize, Downloader::downloaderTaskLimit};
};

}  // namespace testsupport
