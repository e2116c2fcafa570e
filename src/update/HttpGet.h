#pragma once
// HttpGet: one HTTP GET over libcurl with the settings every download uses: connect and response
// within TIMEOUT, each read or write within READ_WRITE_TIMEOUT (no byte moving that long), no proxy,
// no keep-alive (a fresh connection that is closed afterwards), TLS certificates verified by the
// system's rules, redirects followed. The body goes to a sink as it arrives, on the calling thread.
//
// A status outside 200..299 is a failure with the status in the text; the body of such an answer
// is not handed to the sink.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Base {

struct HttpRange {
    int64_t start = 0;
    int64_t endInclusive = 0;  // as HTTP counts: the byte at endInclusive is asked for too
};

class HttpGet {
public:
    HttpGet() = delete;

    static constexpr int TIMEOUT = 10000;             // ms: connect and first answer
    static constexpr int READ_WRITE_TIMEOUT = 30000;  // ms: no byte moving for this long fails

    struct Result {
        bool ok = false;
        long status = 0;
        int64_t contentLength = -1;  // -1: the answer gave none
        std::string error;           // empty when ok
    };

    // Called once the headers are in; false aborts the transfer.
    using HeadersSink = std::function<bool(long status, int64_t contentLength)>;
    // Body bytes as they arrive; false aborts the transfer.
    using BodySink = std::function<bool(const uint8_t* data, size_t size)>;

    // Blocks until the transfer ends. `cancel`, when given and set, aborts it within about 100 ms.
    static Result Get(const std::string& url, const std::optional<HttpRange>& range, const HeadersSink& onHeaders,
                      const BodySink& onBody, const std::atomic<bool>* cancel = nullptr);

    // Tests shorten the timeouts; 0 restores the defaults above.
    static void SetTimeoutsForTesting(int timeoutMs, int readWriteTimeoutMs);
};

}  // namespace Base
