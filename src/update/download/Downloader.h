#pragma once
// Downloader: downloads a list of DownloadFile records with limits, CRC checks, retries over the
// primary and fallback URL, shared transfers between lists, combined-file chunks and LZMA
// decompression; reports single files, progress and the end.
//
// Threads: lists are created, started, paused, stopped and disposed on the main thread. Each
// running list has one worker thread; each transfer has a thread of its own. onSingleFinish runs on
// worker threads (or on the calling thread for files current at the start); onProgress and onFinish
// run on the main thread, from the list's progress routine (ResourceRoutines), and onFinish comes
// one frame after the progress report of 1.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DownloadFile.h"
#include "base/DownloadSettings.h"

namespace Base {

class Downloader : public DownloadSettings, public std::enable_shared_from_this<Downloader> {
public:
    // Handed back untouched to onFinish and inside the progress parameter.
    using TempArgs = std::shared_ptr<void>;
    struct ProgressParam {
        float fraction = 0;
        int totalSize = 0;  // KiB
        TempArgs tempArgs;
    };
    using FinishCallback = std::function<void(const TempArgs&)>;
    using ProgressCallback = std::function<void(const ProgressParam&)>;
    using SingleFinishCallback = std::function<void(const DownloadFile&)>;

    // Null (after calling onFinish at once) for an empty list. DownloadPatchFiles is the update
    // flow's resource download: it never waits and may use combined-file chunks.
    static std::shared_ptr<Downloader> DownloadFiles(std::vector<DownloadFile> files, FinishCallback onFinish,
                                                     ProgressCallback onProgress = {},
                                                     SingleFinishCallback onSingleFinish = {}, TempArgs tempParams = {});
    static std::shared_ptr<Downloader> DownloadPatchFiles(std::vector<DownloadFile> files, FinishCallback onFinish,
                                                          ProgressCallback onProgress = {},
                                                          SingleFinishCallback onSingleFinish = {},
                                                          TempArgs tempParams = {});

    void PauseDownload(bool pause);
    void StopDownload();
    void Dispose();

    static void ClearDownloadingTask();
    static void StartWaitingDownloads();
    // The decompression handed to per-file downloaders: writes the LZMA container's content to
    // savePath (beside it first, synced, then renamed). A container that does not decode is logged and
    // throws, which the per-file downloader takes as its error; savePath keeps what it held.
    static void DownloadDataCallBack(std::vector<uint8_t> bytes, const std::string& savePath);

    int Id() const;
    int TotoalSize() const;  // KiB
    float Progress() const;
    bool IsDone() const;
    static int DownloadingCount();
    static size_t WaitingCount();

    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

private:
    struct Impl;
    Downloader();
    std::unique_ptr<Impl> _impl;
};

}  // namespace Base
