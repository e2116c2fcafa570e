#pragma once
// HttpTransfer: the one HTTP transfer of the process. The engine's web requests and the update's
// downloads are thin front ends over it, so every request follows one policy:
//   - TLS certificates and host names are always verified by the system's rules;
//   - only http and https, also after a redirect; redirects are followed, at most kMaxRedirects;
//   - no proxy, whatever the environment says;
//   - a fresh connection per transfer, closed afterwards (no keep-alive);
//   - the timeouts of HttpTimeouts.h, read when the transfer starts.
//
// Order of events for one Run: headers of every answer are read; the end of a final answer's
// headers (not 1xx, not a redirect that is followed) settles the status and calls the headers
// sink, which accepts the body or refuses it with a reason. Accepted body bytes go to the body
// sink as they arrive. Everything runs on the calling thread, which Run blocks; `cancel`, when
// given and set, ends the transfer within about kPollMs. Transfers share nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/io/HttpTimeouts.h"
#include "platform/engine/io/WebForm.h"

namespace engine {

// Why a transfer failed, for callers that treat failures differently; the text says more.
enum class HttpFailure {
    None,
    Timeout,      // no connection or answer within answerMs, or no byte moving for stallMs
    Cancelled,    // the cancel flag was set
    Refused,      // a sink refused the answer or its body (for example a status the caller rejects)
    Certificate,  // the server's TLS certificate or name did not verify
    Network,      // anything else on the way: no such host, connection refused, cut short, bad TLS
};

class HttpTransfer {
public:
    HttpTransfer() = delete;

    static constexpr long kMaxRedirects = 10;
    static constexpr int kPollMs = 100;

    struct Request {
        std::string url;
        std::string range;              // "first-last" (both included), or empty for the whole
        const WebForm* form = nullptr;  // a form POST when given (see WebForm.h), else a GET
    };

    // The final answer's status and length; "" accepts its body, anything else refuses it and
    // ends the transfer with that text (HttpFailure::Refused).
    using HeadersSink = std::function<std::string(long status, int64_t contentLength)>;
    // Accepted body bytes as they arrive; false ends the transfer (HttpFailure::Refused).
    using BodySink = std::function<bool(const uint8_t* data, size_t size)>;
    // Request body bytes sent so far, of total.
    using UploadSink = std::function<void(int64_t sent, int64_t total)>;

    struct Sinks {
        HeadersSink headers;  // none: every answer is accepted
        BodySink body;        // none: the body is read and dropped
        UploadSink upload;
    };

    struct Outcome {
        HttpFailure failure = HttpFailure::None;
        std::string error;           // empty when the transfer worked
        long status = 0;             // of the final answer, 0 when none arrived
        int64_t contentLength = -1;  // -1: the answer gave none
        bool ok() const { return failure == HttpFailure::None; }
    };

    static Outcome Run(const Request& request, const Sinks& sinks, const std::atomic<bool>* cancel = nullptr);
};

}  // namespace engine
