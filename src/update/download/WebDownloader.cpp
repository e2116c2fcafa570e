#include "update/download/WebDownloader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <zlib.h>

#include "update/download/HttpGet.h"
#include "update/download/TempHandOver.h"

namespace Base {

void WebDownloader::DownloadFile(const std::string& url, const std::string& savePath, int startpos, int endpos) {
    DownloadData(url, savePath, nullptr, startpos, endpos);
}

void WebDownloader::DownloadData(const std::string& url, const std::string& savePath, DataCallback callback, int,
                                 int) {
    _state.Start([this, url, savePath, callback = std::move(callback)] { Transfer(url, savePath, callback); });
}

void WebDownloader::Close(bool) {}

void WebDownloader::Transfer(const std::string& url, const std::string& savePath, const DataCallback& callback) {
    const std::string tempPath = savePath + ".temp";
    std::optional<std::string> failure;
    std::FILE* file = std::fopen(tempPath.c_str(), "wb");
    if (file == nullptr) {
        failure = "cannot create " + tempPath + ": " + std::strerror(errno);
    } else {
        std::string writeFailure;
        // Without a callback the body is stored as received, so its CRC is the stored file's.
        uLong crc = crc32(0, nullptr, 0);
        const HttpGet::Result result = HttpGet::Get(
            url, std::nullopt,
            [this](long, int64_t contentLength) {
                _state.SetTotal(contentLength);
                return true;
            },
            [&](const uint8_t* data, size_t size) {
                if (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0) {
                    writeFailure = "cannot write " + tempPath + ": " + std::strerror(errno);
                    return false;
                }
                _state.AddDownloaded(static_cast<int64_t>(size));
                if (!callback) crc = crc32_z(crc, data, size);
                return true;
            },
            _state.cancelFlag());
        if (std::fclose(file) != 0 && writeFailure.empty() && result.ok) {
            writeFailure = "cannot write " + tempPath + ": " + std::strerror(errno);
        }
        if (!writeFailure.empty()) {
            failure = writeFailure;
        } else if (!result.ok) {
            failure = result.error;
        } else if (!callback) {
            _state.SetCrc(static_cast<uint32_t>(crc));
        }
    }
    // A partial body must not replace what savePath holds: only a complete one is handed over.
    if (!failure) {
        if (const sys::Result<> handed = HandOverTemp(tempPath, savePath, callback); !handed) failure = handed.message();
    }
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    if (failure) _state.SetError(*failure);
    _state.SetFinish();
}

}  // namespace Base
