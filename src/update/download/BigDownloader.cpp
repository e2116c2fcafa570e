/*
 * Downloads one range of a combined file on its own thread and splits the stream into the listed
 * files as it arrives. Start fixes the range from the first and last file and launches Transfer,
 * whose data callback feeds Write; Write fills the front file and calls CompleteFile, which
 * verifies it, moves it into place, pops it and opens the next. The list shrinks as files are
 * done, and an empty list marks success. Lists, positions and stream belong to that thread while
 * it runs; the received count and the error go through mLock.
 */
#include "update/download/BigDownloader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/DownloadSettings.h"
#include "base/FileHelper.h"
#include "log/Debugger.h"
#include "platform/sys/ReplaceFile.h"
#include "update/download/HttpGet.h"

namespace Base {

namespace {

std::string TempOf(const DownloadFile& file) { return file.savePath + ".temp"; }
int64_t LengthOf(const DownloadFile& file) { return int64_t{file.endpos} - file.startpos; }

}  // namespace

BigDownloader::BigDownloader(int index, SingleFinish onSingleFinish)
    : mIndex(index), mOnSingleFinish(std::move(onSingleFinish)) {}

BigDownloader::~BigDownloader() {
    Join();
    ClosFileStream();
}

// Gaps add up over the chunk: with 300 bytes already skipped, a last end of 1000 and maxBreak 500,
// a file starting at 1200 still fits (300 + 200) and one at 1201 does not. An overlapping file
// gives a negative gap and is refused by the startpos test.
bool BigDownloader::Accepts(const DownloadFile& file, int64_t runningCount, int64_t limit, int64_t maxBreak) const {
    if (mDownloadList.empty()) return true;
    const int64_t gap = file.startpos - mLastEndPos;
    return file.startpos >= mLastEndPos && runningCount <= limit && mBreakSize + gap <= maxBreak &&
           mUrl == file.bigFileUrl;
}

void BigDownloader::Add(const DownloadFile& file, int schedulerIndex) {
    if (mDownloadList.empty()) {
        mUrl = file.bigFileUrl;
        mUrl2 = file.bigFileUrl2.empty() ? file.bigFileUrl : file.bigFileUrl2;
    } else {
        mBreakSize += file.startpos - mLastEndPos;
    }
    mDownloadList.push_back(file);
    mDownloadIndexList.push_back(schedulerIndex);
    mLastEndPos = file.endpos;
}

void BigDownloader::Start() {
    if (mDownloadList.empty()) {
        Debugger::LogError("mDownloadList.Count == 0");
        return;
    }
    // Must come before the resets: Join raises mCancel, and the old thread can write finish, the
    // error and the lists until it has ended.
    Join();
    Debugger::Log("BigDownloader Start: " + std::to_string(mIndex));
    {
        std::lock_guard<std::mutex> guard(mLock);
        mError.reset();
        // Drops whatever is still uncollected, including bytes taken back from a failed file, so
        // TakeDownloadedKiB has to run before a restart.
        mDownloadSize = 0;
    }
    mStart = true;
    mFinish.store(false);
    mCancel.store(false);
    mStartPos = mDownloadList.front().startpos;
    mEndPos = mDownloadList.back().endpos;
    mTotalSize = mEndPos - mStartPos;
    mDownloadThread = std::thread([this] { Transfer(); });
}

void BigDownloader::Close(bool byself) {
    if (!byself) Join();
    ClosFileStream();
    mStart = false;
    mFinish.store(false);
}

void BigDownloader::ClosFileStream() {
    if (mFileStream != nullptr) {
        std::fclose(mFileStream);
        mFileStream = nullptr;
    }
}

void BigDownloader::Join() {
    // A thread cannot join itself, so a call from the transfer thread returns without cancelling.
    if (!mDownloadThread.joinable() || mDownloadThread.get_id() == std::this_thread::get_id()) return;
    mCancel.store(true);
    mDownloadThread.join();
}

std::optional<std::string> BigDownloader::error() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mError;
}

void BigDownloader::SetError(std::string text) {
    std::lock_guard<std::mutex> guard(mLock);
    mError = std::move(text);
}

float BigDownloader::process() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mTotalSize > 0 ? static_cast<float>(static_cast<double>(mDownloadSize) / static_cast<double>(mTotalSize))
                          : 0.0f;
}

int64_t BigDownloader::downloadsize() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mDownloadSize;
}

void BigDownloader::downloadsize(int64_t value) {
    std::lock_guard<std::mutex> guard(mLock);
    mDownloadSize = value;
}

// Division truncates toward zero, so both signs work: 2600 bytes return 2 and leave 552, -1500
// return -1 and leave -476.
int BigDownloader::TakeDownloadedKiB() {
    std::lock_guard<std::mutex> guard(mLock);
    const int64_t kib = mDownloadSize / 1024;
    mDownloadSize -= kib * 1024;
    return static_cast<int>(kib);
}

void BigDownloader::AddDownloaded(int64_t bytes) {
    std::lock_guard<std::mutex> guard(mLock);
    mDownloadSize += bytes;
}

// ---- the transfer thread ----

bool BigDownloader::OpenFirstFile() {
    const DownloadFile& file = mDownloadList.front();
    const std::string temp = TempOf(file);
    mFileWritten = 0;
    mFileStream = std::fopen(temp.c_str(), "wb");
    if (mFileStream == nullptr) {
        SetError("cannot create " + temp + ": " + std::strerror(errno));
        return false;
    }
    // setvbuf is only valid before the first operation on the stream, and the stream keeps using
    // mBuffer, so the buffer has to outlive it.
    std::setvbuf(mFileStream, mBuffer.data(), _IOFBF, mBuffer.size());
    std::error_code ec;
    std::filesystem::resize_file(temp, static_cast<uintmax_t>(LengthOf(file)), ec);
    if (ec) {
        SetError("cannot size " + temp + ": " + ec.message());
        return false;
    }
    return true;
}

bool BigDownloader::CompleteFile() {
    const DownloadFile file = mDownloadList.front();
    const std::string temp = TempOf(file);
    // Closed before the CRC check, which reads the file back by its path: bytes still buffered
    // would be missing there, and a late write error has to surface before the rename.
    const bool written = std::fflush(mFileStream) == 0;
    const bool closed = std::fclose(mFileStream) == 0;
    mFileStream = nullptr;
    if (!written || !closed) {
        DropPartialFile();
        SetError("cannot write " + temp + ": " + std::strerror(errno));
        return false;
    }
    // A file listed without a CRC has nothing to be checked against.
    if (file.crc != 0 && FileHelper::GetFileCrc(temp) != file.crc) {
        DropPartialFile();
        SetError("CRC NOT MATCH: " + file.savePath);
        return false;
    }
    // On disk before the current list that names it is saved (that save syncs deferred files first).
    if (const sys::Result<> moved = sys::RenameIntoPlace(temp, file.savePath, sys::Durability::Deferred); !moved) {
        DropPartialFile();
        SetError(moved.message());
        return false;
    }
    const int schedulerIndex = mDownloadIndexList.front();
    mDownloadList.erase(mDownloadList.begin());
    mDownloadIndexList.erase(mDownloadIndexList.begin());
    mFileWritten = 0;
    if (mOnSingleFinish) mOnSingleFinish(schedulerIndex);
    return mDownloadList.empty() || OpenFirstFile();
}

void BigDownloader::DropPartialFile() {
    ClosFileStream();
    if (mDownloadList.empty()) return;
    std::error_code ec;
    std::filesystem::remove(TempOf(mDownloadList.front()), ec);
    // If part of the count was already collected, it goes negative: with 5000 bytes written and 4
    // KiB taken, 904 - 5000 leaves -4096, and the next TakeDownloadedKiB returns -4.
    AddDownloaded(-mFileWritten);
    mFileWritten = 0;
}

// One received block may span several files. With files at 0-100 and 150-250, a first block of 200
// bytes puts 100 into the first file and completes it, skips 50 and puts 50 into the second,
// leaving mStartPos at 200.
bool BigDownloader::Write(const uint8_t* data, size_t size) {
    while (size > 0 && mFileStream != nullptr) {
        const DownloadFile& file = mDownloadList.front();
        size_t n;
        if (mStartPos < file.startpos) {
            // Bytes of no listed file between two of ours.
            n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), file.startpos - mStartPos));
        } else {
            n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), LengthOf(file) - mFileWritten));
            if (std::fwrite(data, 1, n, mFileStream) != n) {
                SetError("cannot write " + TempOf(file) + ": " + std::strerror(errno));
                return false;
            }
            mFileWritten += static_cast<int64_t>(n);
            AddDownloaded(static_cast<int64_t>(n));
        }
        mStartPos += static_cast<int64_t>(n);
        data += n;
        size -= n;
        // The position test holds back a zero-length file, whose written count matches from the
        // start, until the gap before it is skipped.
        if (mFileWritten == LengthOf(mDownloadList.front()) && mStartPos >= mDownloadList.front().startpos &&
            !CompleteFile()) {
            return false;
        }
    }
    // Past the last file (the extra byte of the inclusive range end): nothing more is ours.
    return mFileStream != nullptr;
}

void BigDownloader::Transfer() {
    mBuffer.assign(kBufferSize, 0);
    const int retriesNum = DownloadSettings::retriesNum.load();
    // With retriesNum 3, retry counts 0 to 2 use mUrl and higher ones mUrl2; a setting below 1
    // never switches.
    const std::string& url = (retriesNum < 1 || mCurmRetriesNum < retriesNum) ? mUrl : mUrl2;
    bool failed = !OpenFirstFile();
    if (!failed) {
        bool wrote = true;
        const HttpGet::Result result = HttpGet::Get(
            url, HttpRange{mStartPos, mEndPos},
            [this](long, int64_t contentLength) {
                // The range end is inclusive, so 0-250 asks for 251 bytes, one more than the files
                // need. A server clips that byte when the combined file ends there, so a mismatch
                // alone does not stop the transfer.
                if (contentLength != mEndPos + 1 - mStartPos) Debugger::Log("ContentLength Wrong");
                return true;
            },
            [&](const uint8_t* data, size_t size) {
                wrote = Write(data, size);
                return wrote;
            },
            &mCancel);
        // Stopping after the last file is ours, not a failure.
        if (!result.ok && !error() && !mDownloadList.empty()) SetError(result.error);
        failed = error().has_value();
    }

    // Runs on every outcome and before mBuffer is freed, since an open stream still points into
    // it. After success the list is empty and nothing is removed.
    DropPartialFile();
    const auto failLine = [&](const std::string& text) {
        Debugger::LogError("BigDownloader " + std::to_string(mIndex) + " fail! retry download file: " + mUrl +
                           ", download pos: " + std::to_string(mStartPos) + "-" + std::to_string(mEndPos) +
                           ", mCurmRetriesNum: " + std::to_string(mCurmRetriesNum) + ", Error: " + text);
    };
    if (failed) {
        if (!mCancel.load()) failLine(error().value_or(""));  // a stop asked for is no failure to log
    } else if (!mDownloadList.empty()) {
        // The answer ended early without an error: the chunk is incomplete.
        SetError("Download progress error!");
        failLine("Download progress error!");
    } else {
        Debugger::Log("BigDownload Finish: " + std::to_string(mIndex));
    }
    mBuffer.clear();
    mBuffer.shrink_to_fit();
    // Set last: once finish reads true this thread touches no member again, so the scheduler may
    // read the lists.
    mFinish.store(true);
}

}  // namespace Base
