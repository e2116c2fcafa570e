#pragma once
// HttpGet: one HTTP GET with the process's transfer policy (platform/engine/io/HttpTransfer.h: TLS
// verified, no proxy, no keep-alive, redirects followed, the answer and stall timeouts of
// HttpTimeouts.h). The body goes to a sink as it arrives, on the calling thread.
//
// A status outside 200..299 is a failure with the status in the text; the body of such an answer
// is not handed to the sink. So is a 200 to a range that does not start at 0: a server that ignores
// the Range header sends the file from its first byte, which written at a later offset would
// silently corrupt the result.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/engine/io/HttpTransfer.h"

namespace Base {

struct HttpRange {
    int64_t start = 0;
    int64_t endInclusive = 0;  // as HTTP counts: the byte at endInclusive is asked for too
};

class HttpGet {
public:
    HttpGet() = delete;

    static constexpr int TIMEOUT = engine::HttpTimeouts{}.answerMs;            // ms: connect and first answer
    static constexpr int READ_WRITE_TIMEOUT = engine::HttpTimeouts{}.stallMs;  // ms: no byte moving this long fails

    struct Result {
        bool ok = false;
        long status = 0;
        int64_t contentLength = -1;  // -1: the answer gave none
        std::string error;           // empty when ok
        engine::HttpFailure failure = engine::HttpFailure::None;
    };

    // Called once the headers are in; false aborts the transfer.
    using HeadersSink = std::function<bool(long status, int64_t contentLength)>;
    // Body bytes as they arrive; false aborts the transfer.
    using BodySink = std::function<bool(const uint8_t* data, size_t size)>;

    // Blocks until the transfer ends. `cancel`, when given and set, aborts it within about 100 ms.
    static Result Get(const std::string& url, const std::optional<HttpRange>& range, const HeadersSink& onHeaders,
                      const BodySink& onBody, const std::atomic<bool>* cancel = nullptr);
};

}  // namespace Base
