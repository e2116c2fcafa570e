// Downloader: the main-thread side of download lists: creation, the limit of running lists and
// the waiting queue, the start, the progress routine, pause, stop and dispose; and the LZMA step
// handed to per-file downloaders.
//
// A running list is kept alive by its progress routine (and a waiting one by the queue), so a
// caller may drop the returned pointer. The worker thread only ever sees the DownloadList, and is
// joined before it goes.
#include "update/download/Downloader.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "base/FileHelper.h"
#include "base/LzmaContainer.h"
#include "log/Debugger.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/scene/Routine.h"
#include "platform/sys/ReplaceFile.h"
#include "resources/ProtocolResources.pb.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"
#include "update/download/DownloadList.h"

namespace Base {

namespace {

// Changed on the main thread only.
struct Lists {
    int downloadingCnt = 0;
    int taskid = 0;
    std::deque<std::shared_ptr<Downloader>> waiteDownloadFiles;
};

Lists& Shared() {
    static Lists lists;
    return lists;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Sounds, and resources the player is looking at, do not queue behind other lists.
bool IsUrgent(const DownloadFile& file) {
    const std::string url = Lower(file.url);
    if (EndsWith(url, ".mp3") || EndsWith(url, ".aac") || EndsWith(url, ".pcm")) return true;
    std::string name = file.url.substr(file.url.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    const NewResourceData* data = ResourceManager::Instance().GetResourceData(name);
    if (data == nullptr) return false;
    const std::string& path = data->path();
    return EndsWith(Lower(path), ".mp3") || path.find("UI/Game/FindDiff/Optional/") != std::string::npos ||
           path.find("DirectDowload") != std::string::npos;
}

}  // namespace

// The list and the main-thread operations only Downloader may reach.
struct Downloader::Impl : DownloadList {
    static std::shared_ptr<Downloader> Create(std::vector<DownloadFile> files, FinishCallback onFinish,
                                              ProgressCallback onProgress, SingleFinishCallback onSingleFinish,
                                              TempArgs tempParams, bool ispatch);
    // Reports the files already current, starts the worker thread and the progress routine.
    static void Start(const std::shared_ptr<Downloader>& list);
    // Reports every frame, then progress 1, then onFinish a frame later, and Dispose. A routine
    // stopped from outside (its owner destroyed) hands the Dispose to the next frame.
    static engine::Routine ProgressRoutine(std::shared_ptr<Downloader> self);
};

engine::Routine Downloader::Impl::ProgressRoutine(std::shared_ptr<Downloader> self) {
    // Ends the list on the next frame if the routine is stopped from outside (its owner destroyed).
    struct Ending {
        std::shared_ptr<Downloader> list;
        bool done = false;
        ~Ending() {
            if (!done) engine::MainThreadQueue::Instance().Post([list = std::move(list)] { list->Dispose(); });
        }
    } ending{self};
    Impl& impl = *self->_impl;
    for (;;) {
        co_await engine::NextFrame{};
        if (impl.phase == Phase::Disposed) break;
        if (impl.downloadfinish.load()) {
            impl._lastProgress.store(1);
            impl.CallProgress(1);
            co_await engine::NextFrame{};
            if (impl.phase == Phase::Disposed) break;
            impl.CallFinish();
            self->Dispose();
            break;
        }
        if (impl.Paused()) continue;
        const float progress = std::max(impl._lastProgress.load(), impl.Fraction());
        impl._lastProgress.store(progress);
        impl.CallProgress(progress);
    }
    ending.done = true;
}

// ---- Downloader ----

Downloader::Downloader() : _impl(std::make_unique<Impl>()) {}

Downloader::~Downloader() {
    _impl->stopping.store(true);
    if (_impl->thread.joinable()) _impl->thread.join();
}

std::shared_ptr<Downloader> Downloader::Impl::Create(std::vector<DownloadFile> files, FinishCallback onFinish,
                                                   ProgressCallback onProgress, SingleFinishCallback onSingleFinish,
                                                   TempArgs tempParams, bool ispatch) {
    if (files.empty()) {
        if (onFinish) GuardedCall("onFinish", [&] { onFinish(tempParams); });
        return nullptr;
    }
    std::shared_ptr<Downloader> list(new Downloader());
    Impl& impl = *list->_impl;
    Lists& lists = Shared();
    impl._id = ++lists.taskid;
    impl._files = std::move(files);
    impl.onFinish = std::move(onFinish);
    impl.onProgress = std::move(onProgress);
    impl.onSingleFinish = std::move(onSingleFinish);
    impl._tempArgs = std::move(tempParams);
    impl._ispatch = ispatch;
    const bool urgent = !ispatch && std::any_of(impl._files.begin(), impl._files.end(), IsUrgent);
    if (ispatch || urgent || lists.downloadingCnt < downloaderTaskLimit.load()) {
        Start(list);
    } else {
        Debugger::Log(impl.Prefix() + "Waite : " + std::to_string(impl._files.size()));
        impl.phase = Phase::Waiting;
        lists.waiteDownloadFiles.push_back(list);
    }
    return list;
}

void Downloader::Impl::Start(const std::shared_ptr<Downloader>& list) {
    Impl& impl = *list->_impl;
    if (impl.phase == Phase::Running || impl.phase == Phase::Disposed) return;
    impl.phase = Phase::Running;
    ++Shared().downloadingCnt;
    Debugger::Log(impl.Prefix() + "Start : " + std::to_string(impl._files.size()));
    for (const DownloadFile& file : impl._files) impl._totalSize += file.size;
    std::vector<DownloadFile> needed;
    for (DownloadFile& file : impl._files) {
        if (IsCurrent(file)) {
            impl.Report(file, true);
        } else {
            needed.push_back(std::move(file));
        }
    }
    impl._files = std::move(needed);
    if (impl.phase == Phase::Disposed) return;  // disposed from one of those reports
    impl._lastProgress.store(impl.Fraction());
    impl.CallProgress(impl._lastProgress.load());

    Worker worker = Worker::WholeFiles;
    const int type = downloadType.load();
    if ((type & 1) != 0 && impl._ispatch) {
        worker = Worker::Chunks;
    } else if ((type & 2) != 0) {
        worker = Worker::Ranges;
    }
    impl.thread = std::thread([&impl, worker] { RunDownloadWorker(impl, worker); });
    ResourceRoutines::Start(ProgressRoutine(list));
}

std::shared_ptr<Downloader> Downloader::DownloadFiles(std::vector<DownloadFile> files, FinishCallback onFinish,
                                                      ProgressCallback onProgress,
                                                      SingleFinishCallback onSingleFinish, TempArgs tempParams) {
    return Impl::Create(std::move(files), std::move(onFinish), std::move(onProgress), std::move(onSingleFinish),
                        std::move(tempParams), false);
}

std::shared_ptr<Downloader> Downloader::DownloadPatchFiles(std::vector<DownloadFile> files, FinishCallback onFinish,
                                                           ProgressCallback onProgress,
                                                           SingleFinishCallback onSingleFinish, TempArgs tempParams) {
    return Impl::Create(std::move(files), std::move(onFinish), std::move(onProgress), std::move(onSingleFinish),
                        std::move(tempParams), true);
}

void Downloader::PauseDownload(bool pause) {
    Debugger::Log(_impl->Prefix() + "PauseDownload : " + (pause ? "true" : "false"));
    _impl->_downloading.store(!pause);
}

void Downloader::StopDownload() {
    Debugger::Log(_impl->Prefix() + "StopDownload : ");
    _impl->CallFinish();
    Dispose();
}

void Downloader::Dispose() {
    Impl& impl = *_impl;
    if (impl.phase == Impl::Phase::Disposed) return;
    if (impl.thread.get_id() == std::this_thread::get_id()) {
        Debugger::LogError(impl.Prefix() + "Dispose on the list's own worker thread is ignored");
        return;
    }
    // The queue may hold the last reference.
    const std::shared_ptr<Downloader> keep = shared_from_this();
    const Impl::Phase was = impl.phase;
    impl.phase = Impl::Phase::Disposed;
    Lists& lists = Shared();
    if (was == Impl::Phase::Waiting) {
        auto& queue = lists.waiteDownloadFiles;
        queue.erase(std::remove(queue.begin(), queue.end(), keep), queue.end());
    }
    impl.stopping.store(true);
    if (impl.thread.joinable()) impl.thread.join();  // the worker closes its transfers on the way out
    if (was == Impl::Phase::Running) --lists.downloadingCnt;
    StartWaitingDownloads();
}

void Downloader::ClearDownloadingTask() {
    for (const auto& list : Shared().waiteDownloadFiles) list->_impl->phase = Impl::Phase::Created;
    Shared().waiteDownloadFiles.clear();
}

void Downloader::StartWaitingDownloads() {
    Lists& lists = Shared();
    int room = std::min(downloaderTaskLimit.load() - lists.downloadingCnt,
                        static_cast<int>(lists.waiteDownloadFiles.size()));
    for (; room > 0 && !lists.waiteDownloadFiles.empty(); --room) {
        std::shared_ptr<Downloader> list = std::move(lists.waiteDownloadFiles.front());
        lists.waiteDownloadFiles.pop_front();
        Impl::Start(list);
    }
}

void Downloader::DownloadDataCallBack(std::vector<uint8_t> bytes, const std::string& savePath) {
    std::string reason;
    const auto content = LzmaContainer::Decode(bytes, &reason);
    bool written = false;
    if (content) {
        // Written beside and renamed: a failed write never leaves a truncated file at savePath, and
        // writers of different files never wait for each other. On disk before the list that names it.
        const std::string_view bytesOut(reinterpret_cast<const char*>(content->data()), content->size());
        const sys::Result<> replaced = sys::ReplaceFileAtomically(savePath, bytesOut, sys::Durability::Deferred);
        written = replaced.ok();
        if (!written) reason = replaced.message();
    }
    if (written) return;
    const std::string line = "DecompressFile file : " + savePath + " fail!";
    Debugger::LogError(line);
    // The downloader that handed the bytes over turns this into its error, so the file is retried
    // and never reported as stored.
    throw std::runtime_error(line + " " + reason);
}

int Downloader::Id() const { return _impl->_id; }
int Downloader::TotoalSize() const { return _impl->_totalSize; }
float Downloader::Progress() const { return _impl->_lastProgress.load(); }
bool Downloader::IsDone() const { return _impl->downloadfinish.load(); }
int Downloader::DownloadingCount() { return Shared().downloadingCnt; }
size_t Downloader::WaitingCount() { return Shared().waiteDownloadFiles.size(); }

}  // namespace Base
