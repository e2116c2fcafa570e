#pragma once
// ScanSongThread: finds the MP3 files in folders of the device (each folder and all its
// subfolders, depth first) on a worker thread, optionally only those of at least 60 seconds or
// at least 102,400 bytes, with progress and an early stop.
//
// Progress counts searched folders against listed ones. The first GetProgress after the scan has
// completed returns 100 and ends the worker; later calls count again (searched x 100 / listed).
// An error ends the scan: it completes, and "ScanSong error!" is logged as an error with what
// failed. Unreadable folders are passed over.
//
// Lengths for the 60-second filter are read on a mixer system of the worker's own, never through
// the sound manager, whose tables belong to the main thread; the manager's sounds are not touched.
//
// Threads: Start, Stop, GetProgress, GetScanCount and GetResult run on the caller's thread; the
// results and the completion flag are guarded by one lock shared by all scanners.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScanSongThread {
public:
    static constexpr uint64_t kMinBytes = 102400;
    static constexpr uint32_t kMinMilliseconds = 60000;

    ScanSongThread() = default;
    ~ScanSongThread();
    ScanSongThread(const ScanSongThread&) = delete;
    ScanSongThread& operator=(const ScanSongThread&) = delete;

    // A scan still running is stopped first.
    void Start(const std::vector<std::string>& folders, bool only60s, bool only100k);
    int GetProgress();
    int GetScanCount() const { return mScanCount.load(); }
    // The files found so far, full paths in the order found.
    std::vector<std::string> GetResult() const;
    void Stop();

private:
    void Scan();
    void Join();

    static std::mutex threadLock;
    std::thread mThread;
    std::vector<std::string> mListDirs;
    std::vector<std::string> mListScanDirs;  // guarded by threadLock
    std::atomic<int> mScanCount{0};
    std::vector<std::string> mListResult;    // guarded by threadLock
    bool mBComplete = false;                 // guarded by threadLock
    bool mB60s = false;
    bool mB100k = false;
    std::atomic<bool> mBWork{false};
};
