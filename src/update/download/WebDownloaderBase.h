#pragma once
// WebDownloaderBase: the interface the download scheduler polls. One object is reused for
// successive files and retries: every DownloadFile or DownloadData resets finish, error and the
// counters and starts a new transfer thread (after the previous one has ended).
//
// finish, error and process may be read from any thread while a transfer runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Base {

class WebDownloaderBase {
public:
    // Receives all downloaded bytes and the save path, and writes savePath itself (the scheduler's
    // decompression). Runs on the transfer thread.
    using DataCallback = std::function<void(std::vector<uint8_t> bytes, const std::string& savePath)>;

    virtual ~WebDownloaderBase() = default;

    virtual void DownloadFile(const std::string& url, const std::string& savePath, int startpos = 0,
                              int endpos = 0) = 0;
    virtual void DownloadData(const std::string& url, const std::string& savePath, DataCallback callback,
                              int startpos = 0, int endpos = 0) = 0;
    virtual void Close(bool byself) = 0;
    virtual bool finish() const = 0;
    virtual std::optional<std::string> error() const = 0;
    virtual float process() const = 0;
    // The stored file's CRC-32 when the transfer computed it on the way in (read after finish);
    // nothing when the file must be read to know it.
    virtual std::optional<uint32_t> crc() const { return std::nullopt; }
    // True once the transfer no longer uses its connection: the body has arrived and only storing
    // it (syncing and renaming) is left before finish. A scheduler may open the next connection then.
    virtual bool received() const { return false; }
};

}  // namespace Base
