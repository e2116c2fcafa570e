// FileDownloader: preparation, piece workers and completion.
//
// Call flow:
//   DownloadFile / DownloadData -> Start (stops and joins the last run) -> preparation thread:
//     Prepare: TryResume, else FreshStart (asks the size, plans and creates both files)
//     StartPieces: one thread per piece still missing bytes; none at all -> Complete at once
//   RunPiece (piece thread): ranged GET, OnBlock for every block of at most 4096 bytes,
//     then PieceFinished; the one that empties _downloadthreads runs Complete.
//
// Invariants, all under _lockobj: _fs and _cfg are open from the end of preparation until Close,
// and blocks are written only while both are; _downloadthreads is filled in one step and then
// only shrinks, so it becomes empty exactly once per run (or is empty from the start, when the
// preparation completes the run itself).
#include "update/download/FileDownloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "log/Debugger.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/sys/Result.h"
#include "update/download/HttpGet.h"

namespace Base {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBlock = 4096;
constexpr int64_t kRecord = 8;  // current position, end: int32 little-endian each
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

sys::Error ErrnoError(const char* what, const std::string& path) {
    return sys::Fail(std::string(what) + " " + path + ": " + std::generic_category().message(errno));
}

// Held while a fresh download creates its two files, by every downloader.
std::mutex& ThreadLock() {
    static std::mutex lock;
    return lock;
}

// A file read and written at explicit offsets. Nothing is buffered in the process, so a write
// that has returned is as far as a flush would take it.
class PositionalFile {
public:
    PositionalFile() = default;
    ~PositionalFile() { Close(); }
    PositionalFile(PositionalFile&& other) noexcept
        : _fd(std::exchange(other._fd, -1)), _path(std::move(other._path)) {}
    PositionalFile& operator=(PositionalFile&& other) noexcept {
        if (this != &other) {
            Close();
            _fd = std::exchange(other._fd, -1);
            _path = std::move(other._path);
        }
        return *this;
    }

    sys::Result<> Open(const std::string& path, int flags) {
        Close();
        _path = path;
        _fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (_fd < 0) return ErrnoError("cannot open", path);
        return {};
    }
    bool IsOpen() const { return _fd >= 0; }
    void Close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int64_t Length() const {
        struct stat st {};
        return ::fstat(_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    sys::Result<> SetLength(int64_t length) {
        if (::ftruncate(_fd, length) != 0) return ErrnoError("cannot size", _path);
        return {};
    }
    sys::Result<> WriteAt(const void* data, size_t size, int64_t offset) {
        const auto* at = static_cast<const uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(_fd, at, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrnoError("cannot write", _path);
            if (n == 0) return sys::Fail("cannot write " + _path);
            at += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
        return {};
    }
    sys::Result<> ReadAt(void* data, size_t size, int64_t offset) const {
        auto* at = static_cast<uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::pread(_fd, at, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrnoError("cannot read", _path);
            if (n == 0) return sys::Fail(_path + " is shorter than it was");
            at += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
        return {};
    }

private:
    int _fd = -1;
    std::string _path;
};

void PutInt32(uint8_t* out, int64_t value) {
    const auto bits = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt32(const uint8_t* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

using Record = FileDownloader::PieceRecord;

sys::Result<> CheckRecordCount(int64_t length) {
    if (length > 0 && length % kRecord == 0 && length / kRecord <= FileDownloader::MAX_THREAD) return {};
    return sys::Fail("the progress file has " + std::to_string(length) + " bytes, not 1 to " +
                     std::to_string(FileDownloader::MAX_THREAD) + " records of 8");
}

// Reads the progress records; a file of the wrong length is refused before anything is read.
sys::Result<std::vector<Record>> ReadRecords(const PositionalFile& cfg, int64_t tempLength) {
    const int64_t length = cfg.Length();
    if (sys::Result<> count = CheckRecordCount(length); !count) return count.error();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (sys::Result<> read = cfg.ReadAt(bytes.data(), bytes.size(), 0); !read) return read.error();
    return FileDownloader::ParseRecords(bytes, tempLength);
}

}  // namespace

sys::Result<std::vector<FileDownloader::PieceRecord>> FileDownloader::ParseRecords(std::span<const uint8_t> bytes,
                                                                                   int64_t tempLength) {
    if (sys::Result<> count = CheckRecordCount(static_cast<int64_t>(bytes.size())); !count) return count.error();
    if (tempLength > kMaxSize) return sys::Fail("the temporary file is larger than a download can be");
    std::vector<PieceRecord> read;
    int64_t previousEnd = 0;
    for (size_t k = 0; k < bytes.size() / kRecord; ++k) {
        const PieceRecord r{GetInt32(&bytes[k * kRecord]), GetInt32(&bytes[k * kRecord + 4])};
        if (r.end <= previousEnd) {
            return sys::Fail("piece " + std::to_string(k) + " ends at " + std::to_string(r.end) + ", not after " +
                             std::to_string(previousEnd));
        }
        if (r.current < previousEnd || r.current > r.end) {
            return sys::Fail("piece " + std::to_string(k) + " is at " + std::to_string(r.current) + ", outside " +
                             std::to_string(previousEnd) + ".." + std::to_string(r.end));
        }
        read.push_back(r);
        previousEnd = r.end;
    }
    if (previousEnd != tempLength) {
        return sys::Fail("the pieces end at " + std::to_string(previousEnd) + " but the temporary file has " +
                         std::to_string(tempLength) + " bytes");
    }
    return read;
}

struct FileDownloader::Impl {
    // One range of the file, fetched on a thread of its own.
    struct DownloadThread {
        int _index = 0;
        int64_t _curpos = 0;  // next byte to fetch
        int64_t _endpos = 0;  // the next piece's first byte
        std::thread _thread;
    };

    // Written by Start before any thread of the run exists; read-only while it runs.
    std::string _url;
    std::string _savePath;
    DataCallback _callback;

    std::atomic<bool> _finish{false};
    std::atomic<int32_t> _downloadSize{0};
    std::atomic<int32_t> _totalSize{1};
    // Set by Close: the size request and every piece stop within about 100 ms.
    std::atomic<bool> _stopping{false};

    mutable std::mutex _lockobj;
    std::optional<std::string> _error;
    std::map<int, DownloadThread*> _downloadthreads;  // pieces still running
    PositionalFile _fs;                               // P + ".temp"
    PositionalFile _cfg;                              // P + ".downloadcfg"

    // This run's pieces: filled by the preparation thread, read by Start and the destructor once
    // that thread has been joined.
    std::vector<std::unique_ptr<DownloadThread>> _pieces;
    std::thread _prepare;

    std::string TempPath() const { return _savePath + ".temp"; }
    std::string CfgPath() const { return _savePath + ".downloadcfg"; }

    void Start(const std::string& url, const std::string& savePath, DataCallback callback);
    void StopAndJoin(bool warn);
    void Close();
    void Prepare();
    bool TryResume();
    sys::Result<> FreshStart();
    void StartPieces();
    void RunPiece(DownloadThread& piece);
    // False when the files were closed (the piece stops), an error when the block was not stored.
    sys::Result<bool> OnBlock(int index, const uint8_t* data, int64_t position, int64_t count);
    void AddErrorLocked(const std::string& text);
    void PieceFinished(int index);
    void Complete();
    sys::Result<> HandOver();
};

void FileDownloader::Impl::Start(const std::string& url, const std::string& savePath, DataCallback callback) {
    StopAndJoin(true);
    _url = url;
    _savePath = savePath;
    _callback = std::move(callback);
    {
        std::lock_guard<std::mutex> guard(_lockobj);
        _error.reset();
        _downloadthreads.clear();
    }
    _pieces.clear();
    _downloadSize = 0;
    _totalSize = 1;
    _stopping = false;
    _finish = false;
    try {
        _prepare = std::thread([this] { Prepare(); });
    } catch (const std::system_error& e) {
        {
            std::lock_guard<std::mutex> guard(_lockobj);
            AddErrorLocked(e.what());
        }
        _finish = true;
    }
}

void FileDownloader::Impl::StopAndJoin(bool warn) {
    if (!_prepare.joinable()) return;
    if (!_finish) {
        if (warn) Debugger::LogWarning("FileDownloader: a new download stops the running one of " + _savePath);
        Close();
    }
    _prepare.join();
    for (auto& piece : _pieces) {
        if (piece->_thread.joinable()) piece->_thread.join();
    }
}

void FileDownloader::Impl::Close() {
    std::lock_guard<std::mutex> guard(_lockobj);
    _stopping = true;
    _fs.Close();
    _cfg.Close();
}

void FileDownloader::Impl::Prepare() {
    if (!TryResume()) {
        if (const sys::Result<> started = FreshStart(); !started) {
            Debugger::LogError("FileDownloader " + _url + " fail: " + started.message());
            {
                std::lock_guard<std::mutex> guard(_lockobj);
                AddErrorLocked(started.message());
            }
            _finish = true;
            return;
        }
    }
    StartPieces();
}

bool FileDownloader::Impl::TryResume() {
    std::error_code ec;
    const auto tempLength = fs::file_size(TempPath(), ec);
    if (ec || tempLength == 0) return false;
    const auto cfgLength = fs::file_size(CfgPath(), ec);
    if (ec || cfgLength == 0) return false;

    PositionalFile temp;
    PositionalFile cfg;
    sys::Result<> opened = temp.Open(TempPath(), O_RDWR);
    if (opened) opened = cfg.Open(CfgPath(), O_RDWR);
    const sys::Result<std::vector<Record>> read =
        opened ? ReadRecords(cfg, temp.Length()) : sys::Result<std::vector<Record>>(opened.error());
    if (!read) {
        Debugger::LogWarning("FileDownloader: cannot resume " + _savePath + " (" + read.message() + "), starting over");
        return false;
    }
    const std::vector<Record>& records = *read;

    // Bytes before a piece's position are on disk; the piece fetches the rest.
    int64_t downloaded = 0;
    int64_t previousEnd = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        downloaded += records[k].current - previousEnd;
        if (records[k].current < records[k].end) {
            _pieces.push_back(std::make_unique<DownloadThread>(
                DownloadThread{static_cast<int>(k), records[k].current, records[k].end, {}}));
        }
        previousEnd = records[k].end;
    }
    _downloadSize = static_cast<int32_t>(downloaded);
    _totalSize = static_cast<int32_t>(previousEnd);
    std::lock_guard<std::mutex> guard(_lockobj);
    _fs = std::move(temp);
    _cfg = std::move(cfg);
    return true;
}

sys::Result<> FileDownloader::Impl::FreshStart() {
    // The headers carry the size; the body is not needed, so the transfer stops there.
    bool answered = false;
    int64_t length = -1;
    const HttpGet::Result asked = HttpGet::Get(
        _url, std::nullopt,
        [&](long, int64_t contentLength) {
            answered = true;
            length = contentLength;
            return false;
        },
        {}, &_stopping);
    if (!answered) return sys::Fail(asked.error);
    if (length < 0) return sys::Fail("no content length in the answer");
    if (length > kMaxSize) {
        return sys::Fail("the file has " + std::to_string(length) + " bytes, more than a download can hold");
    }

    const int64_t total = length;
    const int64_t n = std::min<int64_t>(MAX_THREAD, total / PACKAGE_SIZE + 1);
    const int64_t size = total / n;
    std::vector<uint8_t> records(static_cast<size_t>(n * kRecord));
    std::vector<std::unique_ptr<DownloadThread>> pieces;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t start = k * size;
        const int64_t end = k == n - 1 ? total : start + size;
        PutInt32(&records[k * kRecord], start);
        PutInt32(&records[k * kRecord + 4], end);
        // Only an empty file has an empty piece; it has nothing to fetch.
        if (start < end) {
            pieces.push_back(std::make_unique<DownloadThread>(DownloadThread{static_cast<int>(k), start, end, {}}));
        }
    }

    PositionalFile temp;
    PositionalFile cfg;
    {
        std::lock_guard<std::mutex> creating(ThreadLock());
        sys::Result<> created = temp.Open(TempPath(), O_RDWR | O_CREAT | O_TRUNC);
        if (created) created = temp.SetLength(total);
        if (created) created = cfg.Open(CfgPath(), O_RDWR | O_CREAT | O_TRUNC);
        if (created) created = cfg.WriteAt(records.data(), records.size(), 0);
        if (!created) return created;
    }

    _pieces = std::move(pieces);
    _downloadSize = 0;
    _totalSize = static_cast<int32_t>(total);
    std::lock_guard<std::mutex> guard(_lockobj);
    _fs = std::move(temp);
    _cfg = std::move(cfg);
    return {};
}

void FileDownloader::Impl::StartPieces() {
    bool noneRuns = false;
    {
        std::lock_guard<std::mutex> guard(_lockobj);
        // Closed while preparing: nothing starts, and completion below reports what is on disk.
        if (!_stopping) {
            for (auto& piece : _pieces) {
                DownloadThread* p = piece.get();
                _downloadthreads[p->_index] = p;
                try {
                    p->_thread = std::thread([this, p] { RunPiece(*p); });
                } catch (const std::system_error& e) {
                    _downloadthreads.erase(p->_index);
                    AddErrorLocked(e.what());
                }
            }
        }
        noneRuns = _downloadthreads.empty();
    }
    // Every piece already complete (stopped between the last block and the rename), an empty file,
    // or nothing could start: no piece will finish the run, so it is finished here.
    if (noneRuns) Complete();
}

void FileDownloader::Impl::RunPiece(DownloadThread& piece) {
    std::string failure;
    const HttpGet::Result result = HttpGet::Get(
        _url, HttpRange{piece._curpos, piece._endpos}, {},
        [&](const uint8_t* data, size_t size) {
            while (size > 0 && piece._curpos < piece._endpos) {
                const int64_t n = std::min({static_cast<int64_t>(size), kBlock, piece._endpos - piece._curpos});
                const sys::Result<bool> stored = OnBlock(piece._index, data, piece._curpos, n);
                if (!stored) failure = stored.message();
                if (!stored || !*stored) return false;
                piece._curpos += n;
                data += n;
                size -= static_cast<size_t>(n);
            }
            // The byte at _endpos is asked for too but belongs to the next piece.
            return piece._curpos < piece._endpos;
        },
        &_stopping);
    // A piece stopped by Close, or one whose answer just came up short, is no error: the run ends
    // incomplete and process tells how far it came.
    if (failure.empty() && piece._curpos < piece._endpos && !result.ok && !_stopping) failure = result.error;
    if (!failure.empty()) {
        Debugger::LogWarning("FileDownloader piece " + std::to_string(piece._index) + " of " + _url + ": " + failure);
        std::lock_guard<std::mutex> guard(_lockobj);
        AddErrorLocked(failure);
    }
    PieceFinished(piece._index);
}

sys::Result<bool> FileDownloader::Impl::OnBlock(int index, const uint8_t* data, int64_t position, int64_t count) {
    std::lock_guard<std::mutex> guard(_lockobj);
    if (!_fs.IsOpen() || !_cfg.IsOpen()) return false;
    if (sys::Result<> written = _fs.WriteAt(data, static_cast<size_t>(count), position); !written) {
        return written.error();
    }
    _downloadSize += static_cast<int32_t>(count);
    uint8_t current[4];
    PutInt32(current, position + count);
    if (sys::Result<> recorded = _cfg.WriteAt(current, sizeof current, index * kRecord); !recorded) {
        return recorded.error();
    }
    return true;
}

void FileDownloader::Impl::AddErrorLocked(const std::string& text) {
    _error = _error ? *_error + "\n" + text : text;
}

void FileDownloader::Impl::PieceFinished(int index) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(_lockobj);
        last = _downloadthreads.erase(index) == 1 && _downloadthreads.empty();
    }
    if (last) Complete();
}

// Outside _lockobj: the data callback may read error and process.
void FileDownloader::Impl::Complete() {
    Close();
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(_lockobj);
        failed = _error.has_value();
    }
    if (!failed && _downloadSize == _totalSize) {
        if (const sys::Result<> handed = HandOver(); !handed) {
            Debugger::LogError("FileDownloader " + _url + " fail: " + handed.message());
            std::lock_guard<std::mutex> guard(_lockobj);
            _error = handed.message();
        }
    }
    _finish = true;
}

sys::Result<> FileDownloader::Impl::HandOver() {
    std::error_code ec;
    if (fs::remove(CfgPath(), ec); ec) return sys::Fail("cannot remove " + CfgPath() + ": " + ec.message());
    if (fs::remove(_savePath, ec); ec) return sys::Fail("cannot remove " + _savePath + ": " + ec.message());
    // Synced as every download is: what a download stores is on disk before it takes its name.
    if (!_callback) return sys::RenameIntoPlace(TempPath(), _savePath, sys::Durability::Synced);
    PositionalFile temp;
    sys::Result<> read = temp.Open(TempPath(), O_RDONLY);
    std::vector<uint8_t> bytes;
    if (read) {
        bytes.resize(static_cast<size_t>(std::max<int64_t>(temp.Length(), 0)));
        read = temp.ReadAt(bytes.data(), bytes.size(), 0);
    }
    temp.Close();
    if (!read) return read;
    try {
        _callback(std::move(bytes), _savePath);
    } catch (const std::exception& e) {
        return sys::Fail(e.what());
    } catch (...) {
        return sys::Fail("the data callback failed");
    }
    if (fs::remove(TempPath(), ec); ec) return sys::Fail("cannot remove " + TempPath() + ": " + ec.message());
    return {};
}

FileDownloader::FileDownloader() : _impl(std::make_unique<Impl>()) {}

FileDownloader::~FileDownloader() { _impl->StopAndJoin(false); }

void FileDownloader::DownloadFile(const std::string& url, const std::string& savePath, int, int) {
    _impl->Start(url, savePath, {});
}

void FileDownloader::DownloadData(const std::string& url, const std::string& savePath, DataCallback callback, int,
                                  int) {
    _impl->Start(url, savePath, std::move(callback));
}

void FileDownloader::Close(bool) { _impl->Close(); }

bool FileDownloader::finish() const { return _impl->_finish; }

std::optional<std::string> FileDownloader::error() const {
    std::lock_guard<std::mutex> guard(_impl->_lockobj);
    return _impl->_error;
}

float FileDownloader::process() const {
    const int32_t total = _impl->_totalSize;
    // Only an empty file has no bytes to count.
    if (total <= 0) return _impl->_finish ? 1.0f : 0.0f;
    return static_cast<float>(_impl->_downloadSize) / static_cast<float>(total);
}

}  // namespace Base
