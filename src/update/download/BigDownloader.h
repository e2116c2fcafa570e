#pragma once
// BigDownloader: one chunk of a combined file on the content server. A single range request covers
// several resource files that lie back to back in the combined file; the transfer thread cuts the
// answer into those files, skips the bytes between them and checks each file by CRC-32.
//
// The scheduler builds a chunk with Accepts/Add (files in combined-file order), starts it, polls
// finish and error, collects the received byte count, and restarts it after an error: a restart
// asks again from the first file not yet completed. Each completed and verified file is handed to
// onSingleFinish with the scheduler's index, on the transfer thread.
//
// Every file is written to savePath + ".temp", pre-sized to its length, and becomes savePath only
// once its CRC matches, so a broken transfer never replaces a stored file. A file that does not
// complete is removed again and its bytes are taken back from the received count.
//
// Threads: everything but the transfer is the scheduler's (one thread); finish, error and the
// received count may be read while the transfer runs. Start, Close(false) and the destructor stop
// and join a transfer still running.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/DownloadFile.h"

namespace Base {

class BigDownloader {
public:
    using SingleFinish = std::function<void(int schedulerIndex)>;

    static constexpr int kBufferSize = 1048576;  // the output file's write buffer

    BigDownloader(int index, SingleFinish onSingleFinish);
    ~BigDownloader();
    BigDownloader(const BigDownloader&) = delete;
    BigDownloader& operator=(const BigDownloader&) = delete;

    // Whether the chunk takes `file` next, given the running byte count of the chunks being built
    // (this file included): an empty chunk takes any file; a non-empty one a file of the same
    // combined file that starts at or after the last one's end, while the count stays within
    // `limit` and the skipped bytes within `maxBreak`.
    bool Accepts(const DownloadFile& file, int64_t runningCount, int64_t limit, int64_t maxBreak) const;
    // Appends the file (the first file also gives the chunk its URLs).
    void Add(const DownloadFile& file, int schedulerIndex);

    // Logs and stays not started when the chunk has no files left.
    void Start();
    // Stops the transfer (unless called by the transfer itself), closes the output file and
    // clears start and finish.
    void Close(bool byself);
    void ClosFileStream();

    bool finish() const { return mFinish.load(); }
    std::optional<std::string> error() const;
    float process() const;
    bool start() const { return mStart; }
    void start(bool value) { mStart = value; }
    int64_t size() const { return mTotalSize; }
    int64_t downloadsize() const;
    void downloadsize(int64_t value);
    // Takes the whole KiB of the received count, leaving the remainder for the next call (it may be
    // negative after a file was taken back).
    int TakeDownloadedKiB();

    int index() const { return mIndex; }
    int retries() const { return mCurmRetriesNum; }
    void AddRetry() { ++mCurmRetriesNum; }
    int64_t breakSize() const { return mBreakSize; }
    // Files not yet written, in combined-file order, and their scheduler indexes. Read them only
    // while no transfer runs.
    const std::vector<DownloadFile>& files() const { return mDownloadList; }
    const std::vector<int>& indexes() const { return mDownloadIndexList; }

private:
    void Transfer();
    // Writes received bytes of the first remaining file; false ends the transfer (error set).
    bool Write(const uint8_t* data, size_t size);
    bool OpenFirstFile();
    // Flushes, closes and verifies the finished file; false (error set) when it fails its CRC.
    bool CompleteFile();
    // Closes and removes the unfinished output file and takes its bytes back from the count.
    void DropPartialFile();
    void AddDownloaded(int64_t bytes);
    void SetError(std::string text);
    void Join();

    const int mIndex;
    const SingleFinish mOnSingleFinish;

    mutable std::mutex mLock;  // guards mDownloadSize and mError
    int64_t mDownloadSize = 0;
    std::optional<std::string> mError;

    int64_t mTotalSize = 0;
    int mCurmRetriesNum = 0;
    std::vector<int> mDownloadIndexList;
    std::vector<DownloadFile> mDownloadList;
    std::string mUrl;
    std::string mUrl2;
    int64_t mStartPos = 0;
    int64_t mEndPos = 0;
    int64_t mLastEndPos = 0;
    int64_t mBreakSize = 0;
    bool mStart = false;
    std::atomic<bool> mFinish{false};
    std::atomic<bool> mCancel{false};
    std::thread mDownloadThread;

    // The transfer thread's output file.
    std::FILE* mFileStream = nullptr;
    std::vector<char> mBuffer;
    int64_t mFileWritten = 0;  // bytes of the first remaining file written so far
};

}  // namespace Base
