#pragma once
// FileDownloader: one large file over HTTP in up to MAX_THREAD parallel byte ranges ("pieces"),
// resumable. Scripts drive it; the update flow does not use it.
//
// Files beside the target P while a download runs:
//   P + ".temp"         the content, created at its full size; each piece writes at its own offsets.
//   P + ".downloadcfg"  one 8-byte record per piece, in piece order: the piece's next byte to fetch,
//                       then its end (both int32 little-endian). A block goes into ".temp" before
//                       its record moves on, so a record never claims bytes that are not there.
// A later download of the same P resumes from these two files and asks only for what is missing.
// Records that do not describe a download of the ".temp" file are logged and mean a fresh start.
//
// The piece that ends last completes the download, once: with no error and every byte in, ".temp"
// becomes P (DownloadFile), or its bytes go to the callback and it is removed (DownloadData).
// Otherwise finish comes with the error (if any) and both files stay for a resume; a download that
// merely came up short has no error, and process stays below 1. Close stops the pieces and keeps
// both files. Closing while the size is being asked ends with that request's error.
//
// Threads: one preparation thread, then one per piece; the data callback runs on a piece thread.
// finish, error and process may be read from any thread. DownloadFile and DownloadData stop and
// join a previous run first, and the destructor stops and joins: none of them may be called from
// the data callback. Sizes are 32-bit as the progress records are: a larger file is an error.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/sys/Result.h"
#include "update/download/WebDownloaderBase.h"

namespace Base {

class FileDownloader final : public WebDownloaderBase {
public:
    static constexpr int MAX_THREAD = 5;           // most parallel pieces
    static constexpr int PACKAGE_SIZE = 1048576;   // one more piece per full MiB

    FileDownloader();
    ~FileDownloader() override;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // startpos and endpos are not used: the whole file is fetched.
    void DownloadFile(const std::string& url, const std::string& savePath, int startpos = 0,
                      int endpos = 0) override;
    void DownloadData(const std::string& url, const std::string& savePath, DataCallback callback,
                      int startpos = 0, int endpos = 0) override;
    void Close(bool byself) override;
    bool finish() const override;
    // Several piece errors are joined with "\n".
    std::optional<std::string> error() const override;
    float process() const override;

    // One piece's record in ".downloadcfg".
    struct PieceRecord {
        int64_t current = 0;  // next byte to fetch
        int64_t end = 0;      // the next piece's first byte
    };
    // Checks the bytes of a ".downloadcfg" against its ".temp" file's length: 1 to MAX_THREAD
    // records whose pieces lie back to back from 0 to tempLength, each position inside its piece.
    // The records when they do, else why not.
    static sys::Result<std::vector<PieceRecord>> ParseRecords(std::span<const uint8_t> bytes, int64_t tempLength);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace Base
