#pragma once
// SmallDownloader: fetches the bytes [startpos, endpos) of a combined file on a thread of its own,
// and resumes an interrupted transfer.
//
// The bytes collect in savePath + ".temp". A non-empty temporary file is an earlier attempt: its
// length is taken as done and only the rest is asked for, written after it. The request asks for
// startpos..endpos with the end included, as HTTP counts, so one byte more than needed unless the
// range ends at the end of the file; that byte is not written. When every byte of the range is in,
// the temporary file becomes savePath, or (DownloadData) its bytes go to the callback, which writes
// savePath, and it is removed. Otherwise error says why and the temporary file stays for the next
// attempt. finish is set last, in every case.
//
// Reusing the object cancels and joins a transfer still running; Close(false) and the destructor do
// the same. None of them may be called from the data callback.
#include <cstdint>
#include <string>

#include "update/download/TransferState.h"
#include "update/download/WebDownloaderBase.h"

namespace Base {

class SmallDownloader final : public WebDownloaderBase {
public:
    SmallDownloader() = default;
    ~SmallDownloader() override = default;  // _state stops and joins the transfer
    SmallDownloader(const SmallDownloader&) = delete;
    SmallDownloader& operator=(const SmallDownloader&) = delete;

    void DownloadFile(const std::string& url, const std::string& savePath, int startpos = 0,
                      int endpos = 0) override;
    void DownloadData(const std::string& url, const std::string& savePath, DataCallback callback,
                      int startpos = 0, int endpos = 0) override;
    // Stops the transfer; the temporary file, closed by the transfer thread, stays for a resume.
    // From the transfer thread itself (byself) there is nothing left to do: it closes its own file.
    void Close(bool byself) override;
    bool finish() const override { return _state.finish(); }
    std::optional<std::string> error() const override { return _state.error(); }
    float process() const override { return _state.process(); }

private:
    struct Request {
        std::string url;
        std::string savePath;
        DataCallback callback;
        int64_t startpos = 0;
        int64_t endpos = 0;  // exclusive
    };
    // Runs on the transfer thread with its own copy of the request.
    void Transfer(const Request& request);

    TransferState _state;
};

}  // namespace Base
