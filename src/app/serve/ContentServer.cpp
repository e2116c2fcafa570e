// ContentServer over cpp-httplib. Ranges are answered here rather than by the library: it does not
// clamp a range end past the file, and the faults need to shape the body and its headers. Every
// body is streamed from the file by a content provider, so large files are never read whole.
//
// What a peer can hold: a connection takes a worker while it lives (ConnectionWorkers starts one
// per connection, up to kMaxWorkers); a connection silent for kKeepAliveSeconds before or between
// requests is closed, as is one whose request stalls for kReadTimeoutSeconds; the listening socket
// takes the system's full backlog of connections not yet accepted. Answers go out with
// TCP_NODELAY, so the tail of one is not held back waiting for the client's acknowledgement of the
// one before. The request log keeps the newest kRequestLogSize requests.
#include "app/serve/ContentServer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/serve/ConnectionWorkers.h"
#include "app/serve/Listener.h"
#include "app/serve/UploadReceiver.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxWorkers = 256;
constexpr time_t kKeepAliveSeconds = 1;
constexpr time_t kReadTimeoutSeconds = 2;
constexpr size_t kKeepAliveRequests = 1000;
constexpr size_t kRequestLogSize = 4096;
constexpr size_t kLoggedTextLimit = 512;  // of a logged path or Range header

std::string Clipped(const std::string& text) { return text.substr(0, kLoggedTextLimit); }

// The library listens with a backlog of 5: a burst of connections overflows it, and the kernel
// then answers the overflow only when it repeats its SYN-ACK a second or more later. Listening
// once more on the bound socket gives it the system's full backlog.
class Server : public httplib::Server {
public:
    bool WidenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

// What one answer's body is: the file's bytes [start, start + length) and the fault that shapes it.
struct BodyPlan {
    fs::path file;
    int64_t start = 0;
    int64_t length = 0;
    std::optional<ContentServer::Fault> fault;
};

}  // namespace

struct ContentServer::Impl {
    std::string root;
    std::string host;
    int requestedPort = 0;
    int boundPort = 0;
    Server server;
    std::thread listener;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> bodyBytes{0};

    mutable std::mutex lock;  // guards faults and requests
    std::map<std::string, Fault> faults;
    std::deque<Request> requests;  // the newest kRequestLogSize
    std::atomic<int64_t> requestCount{0};

    std::unique_ptr<serve::UploadReceiver> uploads;
    std::atomic<int64_t> uploadCount{0};

    void Handle(const httplib::Request& req, httplib::Response& res);
    void HandleUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read);
    std::optional<Fault> TakeFault(const std::string& path);
    std::optional<fs::path> Resolve(const std::string& path) const { return ResolveIn(root, path); }
    // path below the folder `base`; see Resolve.
    static std::optional<fs::path> ResolveIn(const std::string& base, const std::string& path);
    void Stream(httplib::Response& res, const BodyPlan& plan);
    // Sleeps up to ms, waking early when the server stops.
    void Nap(int ms) const;
};

std::optional<ContentServer::Fault> ContentServer::Impl::TakeFault(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    auto chosen = faults.end();
    auto exact = faults.find(path);
    if (exact != faults.end()) {
        chosen = exact;
    } else {
        size_t best = 0;
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const std::string& key = it->first;
            if (key.empty() || key.back() != '*') continue;
            const size_t n = key.size() - 1;
            if (path.compare(0, n, key, 0, n) == 0 && (chosen == faults.end() || n > best)) {
                chosen = it;
                best = n;
            }
        }
    }
    if (chosen == faults.end()) return std::nullopt;
    Fault fault = chosen->second;
    if (chosen->second.times > 0 && --chosen->second.times == 0) faults.erase(chosen);
    return fault;
}

std::optional<fs::path> ContentServer::Impl::ResolveIn(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    const fs::path relative = fs::path(path.substr(1)).lexically_normal();
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    // Symlinks are resolved before the containment test, so one pointing out of the root is refused.
    const fs::path full = fs::canonical(base / relative, ec);
    if (ec || !fs::is_regular_file(full, ec)) return std::nullopt;
    const auto [baseEnd, fullIt] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (baseEnd != base.end()) return std::nullopt;
    return full;
}

void ContentServer::Impl::Nap(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ContentServer::Impl::Stream(httplib::Response& res, const BodyPlan& plan) {
    using Kind = Fault::Kind;
    const std::optional<Fault>& fault = plan.fault;
    // How many body bytes really go out before the connection is closed (or the body ends).
    int64_t sendLimit = plan.length;
    int64_t announced = plan.length;
    if (fault && (fault->kind == Kind::DropAfter || fault->kind == Kind::Stall)) {
        sendLimit = std::clamp<int64_t>(fault->bytes, 0, plan.length);
    } else if (fault && fault->kind == Kind::WrongLength) {
        announced = plan.length + std::max<int64_t>(fault->bytes, 1);
    }
    if (announced == 0) {
        res.set_content("", "application/octet-stream");
        return;
    }
    auto file = std::make_shared<std::ifstream>(plan.file, std::ios::binary);
    res.set_content_provider(
        static_cast<size_t>(announced), "application/octet-stream",
        [this, plan, file, sendLimit](size_t offset, size_t length, httplib::DataSink& sink) {
            const int64_t at = static_cast<int64_t>(offset);
            if (at >= sendLimit) {
                // Everything that may go out is out: the fault takes over and the connection closes.
                if (plan.fault && plan.fault->kind == Fault::Kind::Stall) Nap(plan.fault->stallMs);
                return false;
            }
            const int64_t n = std::min<int64_t>({static_cast<int64_t>(length), sendLimit - at,
                                                 static_cast<int64_t>(kChunk)});
            std::string chunk(static_cast<size_t>(n), '\0');
            file->seekg(plan.start + at);
            file->read(chunk.data(), n);
            if (file->gcount() != n) return false;  // the file shrank under us
            if (plan.fault && plan.fault->kind == Fault::Kind::Corrupt && plan.fault->bytes >= at &&
                plan.fault->bytes < at + n) {
                chunk[static_cast<size_t>(plan.fault->bytes - at)] ^= 0x5A;
            }
            if (!sink.write(chunk.data(), chunk.size())) return false;
            bodyBytes.fetch_add(n);
            return true;
        });
}

void ContentServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string range = req.get_header_value("Range");
    ++requestCount;
    {
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back({Clipped(req.path), Clipped(range)});
        if (requests.size() > kRequestLogSize) requests.pop_front();
    }
    // The library would apply the parsed ranges again after this handler; the answer is ours.
    std::vector<std::pair<ssize_t, ssize_t>> ranges(req.ranges.begin(), req.ranges.end());
    const_cast<httplib::Request&>(req).ranges.clear();

    std::optional<Fault> fault = TakeFault(req.path);
    if (fault && fault->kind == Fault::Kind::Status) {
        res.status = fault->status;
        return;
    }
    constexpr std::string_view kUploaded = "/uploads/";
    const bool uploaded = uploads && req.path.compare(0, kUploaded.size(), kUploaded) == 0;
    const std::optional<fs::path> file =
        uploaded ? ResolveIn(uploads->folder(), req.path.substr(kUploaded.size() - 1)) : Resolve(req.path);
    if (!file) {
        res.status = 404;
        return;
    }
    std::error_code ec;
    const auto size = static_cast<int64_t>(fs::file_size(*file, ec));
    if (ec) {
        res.status = 404;
        return;
    }

    BodyPlan plan{*file, 0, size, fault};
    if (!ranges.empty()) {
        // One range per request; "bytes=a-b", "bytes=a-" and the suffix form "bytes=-n".
        int64_t first = ranges.size() == 1 ? ranges[0].first : -2;
        int64_t last = ranges.size() == 1 ? ranges[0].second : -2;
        if (first == -1 && last >= 0) {
            first = std::max<int64_t>(0, size - last);
            last = size - 1;
        } else if (first >= 0 && last == -1) {
            last = size - 1;
        }
        last = std::min<int64_t>(last, size - 1);
        if (first < 0 || first >= size || last < first) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        plan.start = first;
        plan.length = last - first + 1;
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }
    res.set_header("Accept-Ranges", "bytes");
    Stream(res, plan);
}

// The body is read here rather than by the library, which would refuse a URL-encoded body of
// more than a few KiB and split every form into a map besides.
void ContentServer::Impl::HandleUpload(const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read) {
    ++requestCount;
    {
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back({Clipped(req.path), {}});
        if (requests.size() > kRequestLogSize) requests.pop_front();
    }
    if (!uploads) {
        res.status = 404;
        return;
    }
    const std::optional<Fault> fault = TakeFault(req.path);
    if (fault && fault->kind == Fault::Kind::Status) {
        res.status = fault->status;
        return;
    }
    std::string body;
    // The library has already refused a body longer than maxBodyBytes.
    const std::string length = req.get_header_value("Content-Length");
    body.reserve(std::min<size_t>(std::strtoull(length.c_str(), nullptr, 10), static_cast<size_t>(uploads->maxBodyBytes())));
    const bool whole = read([&body](const char* data, size_t size) {
        body.append(data, size);
        return true;
    });
    if (!whole) return;  // the connection broke off: nothing to store
    const std::string host = this->host.find(':') != std::string::npos ? "[" + this->host + "]" : this->host;
    const serve::UploadReceiver::Answer answer =
        uploads->Receive(body, "http://" + host + ":" + std::to_string(boundPort) + "/");
    if (answer.status == 200) ++uploadCount;
    res.status = answer.status;
    res.set_content(answer.json, "application/json");
}

ContentServer::ContentServer(std::string root, std::string host, int port) : _impl(std::make_unique<Impl>()) {
    _impl->root = std::move(root);
    _impl->host = std::move(host);
    _impl->requestedPort = port;
    Server& server = _impl->server;
    server.new_task_queue = [] { return new serve::ConnectionWorkers(kMaxWorkers); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    // The library's default also sets SO_REUSEPORT, which lets a second server share a port that
    // one already serves (each then gets some of the connections). Address reuse only.
    server.set_socket_options([](int fd) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    });
    _impl->server.Get(R"(/.*)", [impl = _impl.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    });
    _impl->server.Post("/upload", [impl = _impl.get()](const httplib::Request& req, httplib::Response& res,
                                                       const httplib::ContentReader& read) {
        impl->HandleUpload(req, res, read);
    });
}

void ContentServer::EnableUploads(std::string folder, int64_t maxFileBytes) {
    _impl->uploads = std::make_unique<serve::UploadReceiver>(std::move(folder), maxFileBytes);
    _impl->server.set_payload_max_length(static_cast<size_t>(_impl->uploads->maxBodyBytes()));
}

int64_t ContentServer::UploadCount() const { return _impl->uploadCount.load(); }

ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Start(std::string* error) {
    if (_impl->listener.joinable()) return true;
    std::error_code ec;
    if (!fs::is_directory(_impl->root, ec)) {
        if (error) *error = "not a folder: " + _impl->root;
        return false;
    }
    if (_impl->uploads) {
        if (auto prepared = _impl->uploads->Prepare(); !prepared) {
            if (error) *error = prepared.message();
            return false;
        }
    }
    _impl->stopping = false;
    int port = _impl->requestedPort;
    if (port == 0) {
        port = _impl->server.bind_to_any_port(_impl->host);
    } else if (!_impl->server.bind_to_port(_impl->host, port)) {
        port = -1;
    }
    if (port <= 0) {
        // The library keeps the reason to itself: the same bind once more tells it.
        if (error) {
            auto probe = serve::OpenListener(_impl->host, _impl->requestedPort, SOCK_STREAM);
            if (probe) close(*probe);
            *error = probe ? "cannot listen on " + _impl->host + ":" + std::to_string(_impl->requestedPort)
                           : probe.message();
        }
        return false;
    }
    _impl->server.WidenBacklog();
    _impl->boundPort = port;
    _impl->listener = std::thread([impl = _impl.get()] { impl->server.listen_after_bind(); });
    // Stop before the accept loop runs would be missed by the library; wait until it runs.
    while (!_impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ContentServer::Stop() {
    if (!_impl->listener.joinable()) return;
    _impl->stopping = true;
    _impl->server.stop();
    _impl->listener.join();
}

int ContentServer::port() const { return _impl->boundPort; }

std::string ContentServer::BaseUrl() const {
    const std::string host = _impl->host.find(':') != std::string::npos ? "[" + _impl->host + "]" : _impl->host;
    return "http://" + host + ":" + std::to_string(_impl->boundPort) + "/";
}

void ContentServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard<std::mutex> guard(_impl->lock);
    if (fault.times == 0) {
        _impl->faults.erase(path);
        return;
    }
    _impl->faults[path] = fault;
}

void ContentServer::ClearFaults() {
    std::lock_guard<std::mutex> guard(_impl->lock);
    _impl->faults.clear();
}

std::vector<ContentServer::Request> ContentServer::Requests() const {
    std::lock_guard<std::mutex> guard(_impl->lock);
    return {_impl->requests.begin(), _impl->requests.end()};
}

int64_t ContentServer::RequestCount() const { return _impl->requestCount.load(); }

void ContentServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(_impl->lock);
    _impl->requests.clear();
}

int64_t ContentServer::BodyBytesSent() const { return _impl->bodyBytes.load(); }
