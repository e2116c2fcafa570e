/*
 * Runs one GET through engine::HttpTransfer and copies its outcome into a Result. In between, a
 * headers check turns down answers the caller could not use, before it offers them to the caller's
 * own sink.
 */
#include "update/download/HttpGet.h"

namespace Base {

HttpGet::Result HttpGet::Get(const std::string& url, const std::optional<HttpRange>& range,
                             const HeadersSink& onHeaders, const BodySink& onBody, const std::atomic<bool>* cancel) {
    engine::HttpTransfer::Request request;
    request.url = url;
    if (range) request.range = std::to_string(range->start) + "-" + std::to_string(range->endInclusive);
    // No range counts as starting at 0, since a plain 200 then begins at the right byte. A range
    // from 140 needs a 206.
    const bool rangeFromZero = !range || range->start == 0;

    engine::HttpTransfer::Sinks sinks;
    // A non-empty text refuses the answer and an empty one accepts it, so onHeaders sees only a
    // usable status.
    sinks.headers = [&](long status, int64_t contentLength) -> std::string {
        if (status < 200 || status > 299) return "HTTP " + std::to_string(status);
        if (!rangeFromZero && status != 206) return "HTTP " + std::to_string(status) + " without the range asked";
        if (onHeaders && !onHeaders(status, contentLength)) return "aborted by the receiver";
        return {};
    };
    if (onBody) sinks.body = onBody;

    const engine::HttpTransfer::Outcome outcome = engine::HttpTransfer::Run(request, sinks, cancel);
    Result result;
    result.ok = outcome.ok();
    result.status = outcome.status;
    result.contentLength = outcome.contentLength;
    result.error = outcome.error;
    result.failure = outcome.failure;
    return result;
}

}  // namespace Base
