// HttpGet over libcurl. The transfer runs through a private multi handle so that the loop wakes at
// least every 100 ms: the cancel flag and the first-answer deadline are checked there, and neither
// depends on how often curl calls back.
//
// The read/write timeout is measured here too, to the millisecond: curl's low-speed limit averages
// over several seconds and lets a peer that went silent after a burst live seconds too long.
//
// Order of events for one Get: headers of every answer reach OnHeader; the blank line that ends a
// final answer (not 1xx, not a redirect curl follows) settles the status. A 2xx goes to the headers
// sink and opens the body to the body sink; anything else refuses the body. A body shorter than its
// Content-Length ends in CURLE_PARTIAL_FILE.
#include "update/HttpGet.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace Base {

namespace {

std::atomic<int> g_timeoutMs{HttpGet::TIMEOUT};
std::atomic<int> g_readWriteTimeoutMs{HttpGet::READ_WRITE_TIMEOUT};

constexpr int kPollMs = 100;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpGet::HeadersSink* onHeaders = nullptr;
    const HttpGet::BodySink* onBody = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool rangeAsked = false;
    bool rangeFromZero = true;

    std::chrono::steady_clock::time_point lastByte;  // when bytes last arrived
    bool headersIn = false;  // a final answer's headers have been settled
    bool bodyOpen = false;   // the answer is 2xx and its sink accepted it
    long status = 0;
    int64_t contentLength = -1;
    std::string failure;  // our own reason to stop; wins over curl's text

    // Settles the final answer once its headers are complete.
    void SettleHeaders() {
        headersIn = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) contentLength = length;
        if (status < 200 || status > 299) {
            failure = "HTTP " + std::to_string(status);
            return;
        }
        // A server that ignores the Range answers 200 with the file from its first byte; written at
        // a later offset that would silently corrupt the result.
        if (rangeAsked && !rangeFromZero && status != 206) {
            failure = "HTTP " + std::to_string(status) + " without the range asked";
            return;
        }
        if (*onHeaders && !(*onHeaders)(status, contentLength)) {
            failure = "aborted by the receiver";
            return;
        }
        bodyOpen = true;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = std::chrono::steady_clock::now();
    const bool blankLine = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (!blankLine || t->headersIn) return n;
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // an interim answer; the real one follows
    if (code >= 300 && code < 400) {
        char* next = nullptr;
        curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &next);
        if (next != nullptr && next[0] != '\0') return n;  // curl follows it
    }
    t->SettleHeaders();
    return t->failure.empty() ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = std::chrono::steady_clock::now();
    if (!t->headersIn) t->SettleHeaders();  // an answer without a header block (HTTP/0.9 style)
    if (!t->bodyOpen) return 0;
    if (n == 0) return 0;
    if (*t->onBody && !(*t->onBody)(reinterpret_cast<const uint8_t*>(data), n)) {
        t->failure = "aborted by the receiver";
        t->bodyOpen = false;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel == nullptr || !t->cancel->load(std::memory_order_relaxed)) return 0;
    t->failure = "cancelled";
    return 1;
}

}  // namespace

HttpGet::Result HttpGet::Get(const std::string& url, const std::optional<HttpRange>& range,
                             const HeadersSink& onHeaders, const BodySink& onBody, const std::atomic<bool>* cancel) {
    GlobalInit();
    Result result;
    const int timeoutMs = g_timeoutMs.load();
    const int readWriteMs = g_readWriteTimeoutMs.load();

    Transfer t;
    t.onHeaders = &onHeaders;
    t.onBody = &onBody;
    t.cancel = cancel;
    t.curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (t.curl == nullptr || multi == nullptr) {
        if (t.curl != nullptr) curl_easy_cleanup(t.curl);
        if (multi != nullptr) curl_multi_cleanup(multi);
        result.error = "cannot create an HTTP transfer";
        return result;
    }

    char errorText[CURL_ERROR_SIZE] = {};
    std::string rangeText;
    CURL* curl = t.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Only web addresses, also after a redirect: a URL from a list must not read local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    if (range) {
        rangeText = std::to_string(range->start) + "-" + std::to_string(range->endInclusive);
        curl_easy_setopt(curl, CURLOPT_RANGE, rangeText.c_str());
        t.rangeAsked = true;
        t.rangeFromZero = range->start == 0;
    }

    curl_multi_add_handle(multi, curl);
    const auto started = std::chrono::steady_clock::now();
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            t.failure = curl_multi_strerror(mc);
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            t.failure = "cancelled";
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!t.headersIn && now - started > std::chrono::milliseconds(timeoutMs)) {
            t.failure = "no answer within " + std::to_string(timeoutMs) + " ms";
            break;
        }
        if (t.headersIn && now - t.lastByte > std::chrono::milliseconds(readWriteMs)) {
            t.failure = "no data for " + std::to_string(readWriteMs) + " ms";
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }

    // An answer without body whose headers ended the transfer before the blank line was seen.
    if (done && code == CURLE_OK && !t.headersIn) t.SettleHeaders();
    result.status = t.status;
    result.contentLength = t.contentLength;
    if (!t.failure.empty()) {
        result.error = t.failure;
    } else if (!done) {
        result.error = "transfer did not end";
    } else if (code != CURLE_OK) {
        result.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    } else {
        result.ok = true;
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    return result;
}

void HttpGet::SetTimeoutsForTesting(int timeoutMs, int readWriteTimeoutMs) {
    g_timeoutMs.store(timeoutMs > 0 ? timeoutMs : TIMEOUT);
    g_readWriteTimeoutMs.store(readWriteTimeoutMs > 0 ? readWriteTimeoutMs : READ_WRITE_TIMEOUT);
}

}  // namespace Base
