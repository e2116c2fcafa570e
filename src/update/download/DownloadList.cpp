/*
 * Keeps a list's progress counters and runs its caller's callbacks. Finished sizes and the
 * in-transfer share change under progressLock and Fraction combines them; callbacks run outside
 * that lock, so one may ask for the progress without a deadlock.
 */
#include "update/download/DownloadList.h"

#include <algorithm>
#include <exception>

#include "base/FileHelper.h"
#include "log/Debugger.h"

namespace Base {

void GuardedCall(const char* what, const std::function<void()>& fn) {
    // An exception that leaves a thread's function ends the process, so none may pass this point.
    try {
        fn();
    } catch (const std::exception& e) {
        Debugger::LogException(std::string("Downloader ") + what + ": " + e.what());
    } catch (...) {
        Debugger::LogException(std::string("Downloader ") + what + " failed");
    }
}

std::string DownloadList::Prefix() const { return "Downloader:" + std::to_string(_id) + "    "; }

void DownloadList::Report(const DownloadFile& file, bool addSize) {
    if (onSingleFinish) GuardedCall("onSingleFinish", [&] { onSingleFinish(file); });
    if (!addSize) return;
    std::lock_guard<std::mutex> guard(progressLock);
    _downloadSize += file.size;
    childProgress = 0;
}

void DownloadList::AddDownloadedKiB(int kib) {
    if (kib == 0) return;
    std::lock_guard<std::mutex> guard(progressLock);
    _downloadSize += kib;
}

void DownloadList::SetChildProgress(double share) {
    std::lock_guard<std::mutex> guard(progressLock);
    childProgress = share;
}

float DownloadList::Fraction() const {
    if (_totalSize <= 0) return 0;
    std::lock_guard<std::mutex> guard(progressLock);
    // With 1000 KiB in total, 250 done and a share of 0.1 this gives 0.35; the clamp catches a
    // count below zero or past the total.
    const double fraction = static_cast<double>(_downloadSize) / _totalSize + childProgress;
    return static_cast<float>(std::clamp(fraction, 0.0, 1.0));
}

void DownloadList::CallFinish() {
    if (finishCalled) return;
    // Set before the call, so an onFinish that calls StopDownload does not run again.
    finishCalled = true;
    if (onFinish) GuardedCall("onFinish", [&] { onFinish(_tempArgs); });
}

void DownloadList::CallProgress(float fraction) {
    if (onProgress) GuardedCall("onProgress", [&] { onProgress(Downloader::ProgressParam{fraction, _totalSize, _tempArgs}); });
}

// A file without a CRC never counts as current, and its stored copy is not even read.
bool IsCurrent(const DownloadFile& file) { return file.crc != 0 && FileHelper::GetFileCrc(file.savePath) == file.crc; }

}  // namespace Base
