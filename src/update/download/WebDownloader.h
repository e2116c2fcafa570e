#pragma once
// WebDownloader: fetches one whole file on a thread of its own, always from the first byte.
//
// The body goes to savePath + ".temp" (replaced if present). A complete transfer hands over: the
// temporary file becomes savePath, or (DownloadData) its bytes go to the callback, which writes
// savePath. A failed transfer hands nothing over: savePath keeps what it held, the temporary file
// is removed and error says why. finish is set last, in every case.
//
// startpos and endpos are ignored. Reusing the object cancels and joins a transfer still running;
// the destructor does the same. None of DownloadFile, DownloadData or the destructor may be called
// from the data callback.
#include <string>

#include "update/download/TransferState.h"
#include "update/download/WebDownloaderBase.h"

namespace Base {

class WebDownloader final : public WebDownloaderBase {
public:
    WebDownloader() = default;
    ~WebDownloader() override = default;  // _state stops and joins the transfer
    WebDownloader(const WebDownloader&) = delete;
    WebDownloader& operator=(const WebDownloader&) = delete;

    void DownloadFile(const std::string& url, const std::string& savePath, int startpos = 0,
                      int endpos = 0) override;
    void DownloadData(const std::string& url, const std::string& savePath, DataCallback callback,
                      int startpos = 0, int endpos = 0) override;
    // Nothing to release: the transfer thread closes its own file.
    void Close(bool byself) override;
    bool finish() const override { return _state.finish(); }
    std::optional<std::string> error() const override { return _state.error(); }
    float process() const override { return _state.process(); }
    std::optional<uint32_t> crc() const override { return _state.crc(); }
    bool received() const override { return _state.received(); }

private:
    // Runs on the transfer thread with its own copies of the request.
    void Transfer(const std::string& url, const std::string& savePath, const DataCallback& callback);

    TransferState _state;
};

}  // namespace Base
