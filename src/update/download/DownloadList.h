#pragma once
// DownloadList: the state of one Downloader list, shared by its main-thread side (Downloader.cpp)
// and its worker thread (DownloaderWorkers.cpp, DownloaderChunks.cpp).
//
// Ownership: the Downloader holds it; the worker thread gets a reference and is always joined
// before it goes (Dispose or the destructor). After the start the file list belongs to the worker; the
// main thread reads only the atomics and, under progressLock, the progress counters.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update/download/Downloader.h"

namespace Base {

struct DownloadList {
    using TempArgs = Downloader::TempArgs;
    enum class Phase { Created, Waiting, Running, Disposed };
    enum class Worker { WholeFiles, Ranges, Chunks };

    int _id = 0;
    std::vector<DownloadFile> _files;
    Downloader::FinishCallback onFinish;
    Downloader::ProgressCallback onProgress;
    Downloader::SingleFinishCallback onSingleFinish;
    TempArgs _tempArgs;
    int _totalSize = 0;  // KiB; fixed once the list starts
    bool _ispatch = false;

    // Main thread only.
    Phase phase = Phase::Created;
    bool finishCalled = false;

    std::atomic<float> _lastProgress{0};
    std::atomic<bool> _downloading{true};  // false while paused
    std::atomic<bool> downloadfinish{false};
    std::atomic<bool> stopping{false};  // Dispose: the worker winds down
    std::thread thread;

    std::string Prefix() const;
    bool Stopping() const { return stopping.load(); }
    bool Paused() const { return !_downloading.load(); }

    // A file that became current: onSingleFinish (its errors logged, never thrown), and its size
    // counted when addSize. Counting resets the in-transfer share until the worker's next pass
    // measures it again, so no file is ever counted twice.
    void Report(const DownloadFile& file, bool addSize);
    void AddDownloadedKiB(int kib);
    void SetChildProgress(double share);
    // _downloadSize / _totalSize + childProgress, at most 1 (0 for a list without sizes).
    float Fraction() const;

    void CallFinish();
    void CallProgress(float fraction);

private:
    mutable std::mutex progressLock;  // guards the two counters below
    int _downloadSize = 0;            // KiB of files (or chunk bytes) done
    double childProgress = 0;         // share of the files still in transfer
};

// Runs a caller's callback; whatever it throws is logged, never passed on.
void GuardedCall(const char* what, const std::function<void()>& fn);

// A file whose stored copy already has its (non-zero) CRC.
bool IsCurrent(const DownloadFile& file);

// The worker thread's body: runs the chosen worker over list._files, then marks the list done
// (unless it was stopped).
void RunDownloadWorker(DownloadList& list, DownloadList::Worker worker);

// Per-file transfers, up to maxDownloadCnt at once: whole files (url, url, url2) or ranges of the
// combined file (bigFileUrl, bigFileUrl, bigFileUrl2). Returns when every file was reported or
// given up, or the list stops.
enum class FileTransfer { Whole, Range };
void RunFilePass(DownloadList& list, FileTransfer kind, std::vector<DownloadFile> files);

// Combined-file chunks for the range-capable files of a patch list; what they leave goes to a
// whole-file pass.
void RunChunkPass(DownloadList& list);

}  // namespace Base
