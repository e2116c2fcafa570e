#pragma once
// DownloadSettings: the class-wide numbers that tune the download scheduler (Downloader, in
// update/, inherits them, so they read as Downloader::maxDownloadCnt there).
//
// The update flow writes the settings on the main thread when it starts; the scheduler and the
// download workers read them on their own threads, hence atomics. Sizes are bytes.
#include <atomic>

namespace Base {

class DownloadSettings {
public:
    // Bit 0: the update flow's resource list downloads in combined-file chunks. Bit 1: other lists
    // fetch range-capable files as ranges first. Not 0: download records carry combined-file fields.
    static std::atomic<int> downloadType;
    // Extra attempts of a failed chunk; after this many it switches to the fallback URL.
    static std::atomic<int> retriesNum;
    // Files at once per list; chunks at once over all lists.
    static std::atomic<int> maxDownloadCnt;
    // Bytes of gaps (bytes of no listed file) one chunk may skip over.
    static std::atomic<int> maxBreakSize;
    // Upper limit of one chunk's data.
    static std::atomic<int> singleThreadDownloadSize;
    // Lists that may run at once before new lists wait.
    static std::atomic<int> downloaderTaskLimit;
    // Carried for scripts only.
    static std::atomic<bool> SUPPORT_CLEAR_DOWNLOADING;
};

}  // namespace Base
