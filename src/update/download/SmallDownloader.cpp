/*
 * Fetches a byte range into a temporary file on the thread that _state runs, then passes the
 * complete file to HandOverTemp. The length of the temporary file is the only record of progress,
 * so bytes must go in without gaps. The first failure is kept, skips the later steps and is
 * published just before finish.
 */
#include "update/download/SmallDownloader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "log/Debugger.h"
#include "update/download/HttpGet.h"
#include "update/download/TempHandOver.h"

namespace Base {

void SmallDownloader::DownloadFile(const std::string& url, const std::string& savePath, int startpos, int endpos) {
    // The null callback is what later makes HandOverTemp rename the file instead of reading it.
    DownloadData(url, savePath, nullptr, startpos, endpos);
}

void SmallDownloader::DownloadData(const std::string& url, const std::string& savePath, DataCallback callback,
                                   int startpos, int endpos) {
    Request request{url, savePath, std::move(callback), startpos, endpos};
    // The lambda owns the request, so the caller's strings may go away while the thread runs.
    _state.Start([this, request = std::move(request)] { Transfer(request); });
}

void SmallDownloader::Close(bool byself) {
    if (!byself) _state.Stop();
}

void SmallDownloader::Transfer(const Request& r) {
    namespace fs = std::filesystem;
    const std::string tempPath = r.savePath + ".temp";
    const int64_t rangeLength = r.endpos - r.startpos;
    std::optional<std::string> failure;
    std::error_code ec;

    // What an earlier attempt left. One longer than the range cannot be ours: start afresh rather
    // than ask for a range that ends before it begins, forever.
    int64_t kept = 0;
    if (fs::exists(tempPath, ec)) kept = static_cast<int64_t>(fs::file_size(tempPath, ec));
    if (ec) kept = 0;
    if (kept > rangeLength) {
        Debugger::LogWarning("SmallDownloader discards " + tempPath + ": " + std::to_string(kept) +
                             " bytes for a range of " + std::to_string(rangeLength));
        fs::remove(tempPath, ec);
        kept = 0;
    }
    std::FILE* file = nullptr;
    if (kept > 0) {
        file = std::fopen(tempPath.c_str(), "r+b");
        if (file == nullptr) failure = "cannot open " + tempPath + ": " + std::strerror(errno);
    }
    // For the range 100 to 200 with 40 bytes kept, curpos is 140 and wanted is 60. The request
    // then asks for 140-200, which is 61 bytes, and the last one is dropped below.
    int64_t curpos = r.startpos + kept;
    const int64_t wanted = r.endpos - curpos;
    _state.SetTotal(wanted);
    Debugger::Log("SmallDownloader Start: " + r.savePath);

    // Called once the headers are accepted, so a refused answer creates no file. A file already
    // open for a resume is left as it is, because "wb" would empty it.
    auto createTemp = [&]() -> bool {
        if (file == nullptr) file = std::fopen(tempPath.c_str(), "wb");
        if (file == nullptr) failure = "cannot create " + tempPath + ": " + std::strerror(errno);
        return file != nullptr;
    };

    int64_t downloaded = 0;
    if (!failure && rangeLength < 0) {
        failure = "bad range " + std::to_string(r.startpos) + "-" + std::to_string(r.endpos) + " for " + r.savePath;
    } else if (!failure && wanted == 0) {
        createTemp();  // everything is in already (or the range is empty)
    } else if (!failure) {
        bool rangeFull = false;
        const HttpGet::Result result = HttpGet::Get(
            r.url, HttpRange{curpos, r.endpos}, [&](long, int64_t) { return createTemp(); },
            [&](const uint8_t* data, size_t size) {
                const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), r.endpos - curpos));
                if (n > 0) {
                    // A file opened with "r+b" stands at offset 0, so the seek is what puts new
                    // bytes after the kept ones. The flush comes before curpos and the progress
                    // move on, so only bytes handed to the system are counted.
                    if (std::fseek(file, static_cast<long>(curpos - r.startpos), SEEK_SET) != 0 ||
                        std::fwrite(data, 1, n, file) != n || std::fflush(file) != 0) {
                        failure = "cannot write " + tempPath + ": " + std::strerror(errno);
                        return false;
                    }
                    curpos += static_cast<int64_t>(n);
                    downloaded += static_cast<int64_t>(n);
                    _state.AddDownloaded(static_cast<int64_t>(n));
                }
                if (n < size) {
                    rangeFull = true;  // the byte past the range (or more): not ours to write
                    return false;
                }
                return true;
            },
            _state.cancelFlag());
        // Stopping at the end of the range also makes the result not ok, hence rangeFull. A
        // failure set by a sink is more exact than the transfer's text and is kept.
        if (!failure && !result.ok && !rangeFull) failure = result.error;
    }
    // The close runs even after a failure, and before the hand-over, since it can still report a
    // write error.
    if (file != nullptr && std::fclose(file) != 0 && !failure) {
        failure = "cannot write " + tempPath + ": " + std::strerror(errno);
    }

    if (!failure && downloaded != wanted) {
        // The server ended the answer early without an error (a shorter file than the range).
        failure = "SmallDownloader got " + std::to_string(downloaded) + " of " + std::to_string(wanted) +
                  " bytes of " + r.url;
    }
    if (!failure) {
        if (const sys::Result<> handed = HandOverTemp(tempPath, r.savePath, r.callback); !handed) {
            failure = handed.message();
        }
    }
    // The error goes in first, so whoever sees finish set can already read it.
    if (failure) _state.SetError(*failure);
    _state.SetFinish();
}

}  // namespace Base
