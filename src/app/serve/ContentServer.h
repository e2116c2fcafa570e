#pragma once
// ContentServer: the development content server. Serves the files below a folder over HTTP on
// loopback, with byte ranges (one range per request, "bytes=a-b", "bytes=a-"), and with faults that
// tests switch on per path so the client's downloaders meet what real networks do.
//
// Paths that leave the folder ("..", absolute paths, symlinks out of it) are answered 404. Idle and
// stalled connections are closed after a second or two, so that they cannot hold new clients back.
// Thread-safe: faults may be set and the request log read while transfers run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContentServer {
public:
    struct Fault {
        enum class Kind {
            Status,       // answer `status` (404, 500, ...) with no body
            DropAfter,    // send `bytes` of the body, then close the connection
            WrongLength,  // announce a Content-Length `bytes` larger than the body sent
            Stall,        // send `bytes` of the body, then send nothing for `stallMs`, then close
            Corrupt,      // flip the byte at body offset `bytes` (CRC mismatch)
        };
        Kind kind = Kind::Status;
        int status = 500;
        int64_t bytes = 0;
        int stallMs = 60000;
        int times = -1;  // requests it applies to before it lapses; -1: until cleared
    };
    struct Request {
        std::string path;   // as asked, without the query
        std::string range;  // the Range header, or empty
    };

    // root: the folder to serve. port 0 picks a free one.
    explicit ContentServer(std::string root, std::string host = "127.0.0.1", int port = 0);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Listens and serves on threads of its own; false with the reason when it cannot listen.
    bool Start(std::string* error = nullptr);
    void Stop();
    int port() const;
    // "http://HOST:PORT/"
    std::string BaseUrl() const;

    // Before Start: accepts uploads (POST /upload, see UploadReceiver.h) into `folder`, files of
    // at most maxFileBytes each, and serves what it stored (GET /uploads/NAME). Without it both
    // answer 404. A Status fault set on "/upload" answers uploads with that status.
    void EnableUploads(std::string folder, int64_t maxFileBytes);
    // How many uploads were stored since Start.
    int64_t UploadCount() const;

    // path: the request path ("/Android/NewResourceList.ab"), or a prefix ending in "*".
    void SetFault(const std::string& path, Fault fault);
    void ClearFaults();

    // The newest requests since the last ClearRequests, oldest first (a few thousand at most; a
    // path or Range header is kept to its first 512 characters).
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Every request since Start.
    int64_t RequestCount() const;
    int64_t BodyBytesSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};
