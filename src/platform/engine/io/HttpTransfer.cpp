// HttpTransfer over libcurl. The transfer runs through a private multi handle so that the loop
// wakes at least every kPollMs: the cancel flag and both timeouts are checked there, and none of
// them depends on how often curl calls back.
//
// The timeouts are measured here, to the millisecond: curl's low-speed limit averages over several
// seconds and lets a peer that went silent after a burst live seconds too long. curl's own connect
// timeout is set to the same answerMs, and a timeout from either side reads the same.
#include "platform/engine/io/HttpTransfer.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr HttpTimeouts kDefaultTimeouts{};
std::atomic<int> g_answerMs{kDefaultTimeouts.answerMs};
std::atomic<int> g_stallMs{kDefaultTimeouts.stallMs};

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpTransfer::Sinks* sinks = nullptr;
    const std::atomic<bool>* cancel = nullptr;

    Clock::time_point lastByte;  // when bytes last moved, either way
    curl_off_t uploaded = 0;
    bool headersIn = false;  // a final answer's headers have been settled
    bool bodyOpen = false;   // the headers sink accepted the body
    long status = 0;
    int64_t contentLength = -1;
    HttpFailure failure = HttpFailure::None;  // our own reason to stop; wins over curl's
    std::string failureText;

    void Stop(HttpFailure why, std::string text) {
        failure = why;
        failureText = std::move(text);
    }

    // Settles the final answer once its headers are complete.
    void SettleHeaders() {
        headersIn = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) contentLength = length;
        if (sinks->headers) {
            std::string refused = sinks->headers(status, contentLength);
            if (!refused.empty()) {
                Stop(HttpFailure::Refused, std::move(refused));
                return;
            }
        }
        bodyOpen = true;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = Clock::now();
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
    return t->failure == HttpFailure::None ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = Clock::now();
    if (!t->headersIn) t->SettleHeaders();  // an answer without a header block (HTTP/0.9 style)
    if (!t->bodyOpen || n == 0) return 0;
    if (t->sinks->body && !t->sinks->body(reinterpret_cast<const uint8_t*>(data), n)) {
        t->Stop(HttpFailure::Refused, "aborted by the receiver");
        t->bodyOpen = false;
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel != nullptr && t->cancel->load(std::memory_order_relaxed)) {
        t->Stop(HttpFailure::Cancelled, "cancelled");
        return 1;
    }
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->lastByte = Clock::now();
        if (t->sinks->upload) t->sinks->upload(ulnow, ultotal);
    }
    return 0;
}

HttpFailure KindOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpFailure::Timeout;
        case CURLE_PEER_FAILED_VERIFICATION: return HttpFailure::Certificate;
        default: return HttpFailure::Network;
    }
}

std::string NoAnswer(int ms) { return "no answer within " + std::to_string(ms) + " ms"; }
std::string NoData(int ms) { return "no data for " + std::to_string(ms) + " ms"; }

curl_mime* BuildForm(CURL* curl, const WebForm& form) {
    curl_mime* mime = curl_mime_init(curl);
    for (const WebForm::Part& part : form.parts()) {
        curl_mimepart* p = curl_mime_addpart(mime);
        curl_mime_name(p, part.name.c_str());
        curl_mime_data(p, part.value.data(), part.value.size());
        if (part.isFile) {
            curl_mime_filename(p, part.fileName.c_str());
            curl_mime_type(p, part.mimeType.c_str());
        }
    }
    return mime;
}

// The policy every transfer follows (see the header).
void ApplyPolicy(CURL* curl, const HttpTimeouts& timeouts) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, HttpTransfer::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.answerMs));
}

}  // namespace

void SetHttpTimeouts(HttpTimeouts timeouts) {
    g_answerMs.store(timeouts.answerMs > 0 ? timeouts.answerMs : kDefaultTimeouts.answerMs);
    g_stallMs.store(timeouts.stallMs > 0 ? timeouts.stallMs : kDefaultTimeouts.stallMs);
}

HttpTimeouts CurrentHttpTimeouts() { return HttpTimeouts{g_answerMs.load(), g_stallMs.load()}; }

HttpTransfer::Outcome HttpTransfer::Run(const Request& request, const Sinks& sinks, const std::atomic<bool>* cancel) {
    GlobalInit();
    const HttpTimeouts timeouts = CurrentHttpTimeouts();
    Outcome outcome;

    Transfer t;
    t.sinks = &sinks;
    t.cancel = cancel;
    t.curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (t.curl == nullptr || multi == nullptr) {
        if (t.curl != nullptr) curl_easy_cleanup(t.curl);
        if (multi != nullptr) curl_multi_cleanup(multi);
        outcome.failure = HttpFailure::Network;
        outcome.error = "cannot create an HTTP transfer";
        return outcome;
    }

    CURL* curl = t.curl;
    char errorText[CURL_ERROR_SIZE] = {};
    ApplyPolicy(curl, timeouts);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // A form of text fields only goes out URL-encoded; the body lives until the transfer ends.
    const bool encoded = request.form != nullptr && !request.form->HasFiles();
    const std::string encodedBody = encoded ? request.form->UrlEncoded() : std::string();
    curl_mime* mime = request.form != nullptr && !encoded ? BuildForm(curl, *request.form) : nullptr;
    if (encoded) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(encodedBody.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, encodedBody.data());
    } else if (mime != nullptr) {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (!request.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, request.range.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    curl_multi_add_handle(multi, curl);
    t.lastByte = Clock::now();
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            t.Stop(HttpFailure::Network, curl_multi_strerror(mc));
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done || t.failure != HttpFailure::None) break;
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            t.Stop(HttpFailure::Cancelled, "cancelled");
            break;
        }
        // Before the answer, the wait counts from the start or the last byte of the request sent.
        const auto quiet = Clock::now() - t.lastByte;
        if (!t.headersIn && quiet > std::chrono::milliseconds(timeouts.answerMs)) {
            t.Stop(HttpFailure::Timeout, NoAnswer(timeouts.answerMs));
            break;
        }
        if (t.headersIn && quiet > std::chrono::milliseconds(timeouts.stallMs)) {
            t.Stop(HttpFailure::Timeout, NoData(timeouts.stallMs));
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }

    // An answer without body whose headers ended the transfer before the blank line was seen.
    if (done && code == CURLE_OK && !t.headersIn && t.failure == HttpFailure::None) t.SettleHeaders();
    outcome.status = t.status;
    outcome.contentLength = t.contentLength;
    if (t.failure != HttpFailure::None) {
        outcome.failure = t.failure;
        outcome.error = t.failureText;
    } else if (!done) {
        outcome.failure = HttpFailure::Network;
        outcome.error = "transfer did not end";
    } else if (code != CURLE_OK) {
        outcome.failure = KindOf(code);
        if (outcome.failure == HttpFailure::Timeout) {
            outcome.error = t.headersIn ? NoData(timeouts.stallMs) : NoAnswer(timeouts.answerMs);
        } else {
            outcome.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
        }
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    if (mime != nullptr) curl_mime_free(mime);
    curl_multi_cleanup(multi);
    return outcome;
}

}  // namespace engine
