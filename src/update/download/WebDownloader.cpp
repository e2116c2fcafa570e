#include "update/download/WebDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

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

namespace {

// Bytes written before the kernel is asked to start writing them out: the sync before the next list
// save then finds most of a large file on disk already, instead of writing all of it at once.
constexpr int64_t kWritebackStep = 1 << 20;

// The temporary file of one transfer: written straight to the kernel (nothing is buffered here, so a
// write that has returned is as far as a flush would take it).
class TempFile {
public:
    explicit TempFile(const std::string& path)
        : _path(path), _fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (_fd < 0) Failed("create");
    }
    ~TempFile() { Close(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Why the file could not be created, or nothing.
    std::optional<std::string> OpenError() const {
        if (_fd >= 0) return std::nullopt;
        return _failure;
    }

    bool Write(const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(_fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Failed("write");
            data += n;
            size -= static_cast<size_t>(n);
            _written += n;
        }
        if (_startWriteback && _written - _writebackFrom >= kWritebackStep) {
            ::sync_file_range(_fd, _writebackFrom, _written - _writebackFrom, SYNC_FILE_RANGE_WRITE);
            _writebackFrom = _written;
        }
        return true;
    }
    // Only a file that will be stored as it is is worth writing out early.
    void StartWritebackEarly() { _startWriteback = true; }
    bool Close() {
        if (_fd < 0) return true;
        const bool closed = ::close(_fd) == 0;
        _fd = -1;
        return closed || Failed("write");
    }
    const std::string& failure() const { return _failure; }

private:
    bool Failed(const char* what) {
        if (_failure.empty()) _failure = std::string("cannot ") + what + " " + _path + ": " + std::strerror(errno);
        return false;
    }

    std::string _path;
    int _fd = -1;
    int64_t _written = 0;
    int64_t _writebackFrom = 0;
    bool _startWriteback = false;
    std::string _failure;
};

}  // namespace

void WebDownloader::Transfer(const std::string& url, const std::string& savePath, const DataCallback& callback) {
    const std::string tempPath = savePath + ".temp";
    std::optional<std::string> failure;
    {
        TempFile file(tempPath);
        failure = file.OpenError();
        if (!failure) {
            if (!callback) file.StartWritebackEarly();
            // Without a callback the body is stored as received, so its CRC is the stored file's.
            uLong crc = crc32(0, nullptr, 0);
            const HttpGet::Result result = HttpGet::Get(
                url, std::nullopt,
                [this](long, int64_t contentLength) {
                    _state.SetTotal(contentLength);
                    return true;
                },
                [&](const uint8_t* data, size_t size) {
                    if (!file.Write(data, size)) return false;
                    _state.AddDownloaded(static_cast<int64_t>(size));
                    if (!callback) crc = crc32_z(crc, data, size);
                    return true;
                },
                _state.cancelFlag());
            // The connection is closed; what is left is storing the file.
            if (result.ok) _state.SetReceived();
            file.Close();
            if (!file.failure().empty()) {
                failure = file.failure();
            } else if (!result.ok) {
                failure = result.error;
            } else if (!callback) {
                _state.SetCrc(static_cast<uint32_t>(crc));
            }
        }
    }
    // A partial body must not replace what savePath holds: only a complete one is handed over.
    if (!failure) {
        if (const sys::Result<> handed = HandOverTemp(tempPath, savePath, callback); !handed) {
            failure = handed.message();
        }
    }
    std::error_code ec;
    std::filesystem::remove(tempPath, ec);
    if (failure) _state.SetError(*failure);
    _state.SetFinish();
}

}  // namespace Base
