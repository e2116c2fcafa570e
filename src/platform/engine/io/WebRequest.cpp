#include "platform/engine/io/WebRequest.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "platform/engine/core/MainThreadQueue.h"

namespace engine {

void WebForm::AddField(std::string name, std::string value) {
    parts_.push_back({std::move(name), std::move(value), {}, {}, false});
}

void WebForm::AddBinaryData(std::string name, std::vector<uint8_t> data, std::string fileName, std::string mimeType) {
    parts_.push_back({std::move(name), std::string(data.begin(), data.end()), std::move(fileName),
                      std::move(mimeType), true});
}

// What the worker thread owns: the inputs, the results it writes before handing over to the
// main thread, and the abort flag the request's destructor raises.
struct WebRequest::Transfer {
    std::string url;
    WebForm form;
    std::weak_ptr<WebRequest> owner;
    std::atomic<bool> abort{false};
    long responseCode = 0;
    std::string error;
    std::string body;

    void Run();
};

namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {
// The request may be gone by the time a progress callback runs; the transfer is not.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
}  // namespace

void WebRequest::Transfer::Run() {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "cannot create an HTTP transfer";
        return;
    }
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
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Only web addresses: a URL from stored settings must not read local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
    } else {
        error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    }
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
}

namespace {
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* transfer = static_cast<WebRequest::Transfer*>(user);
    if (transfer->abort.load(std::memory_order_relaxed)) return 1;
    if (ultotal > 0) {
        if (auto owner = transfer->owner.lock()) {
            owner->SetProgress(static_cast<float>(static_cast<double>(ulnow) / static_cast<double>(ultotal)) * 0.99f);
        }
    }
    return 0;
}
}  // namespace

WebRequest::WebRequest(std::string url, WebForm form, PassKey) : url_(std::move(url)) {
    transfer_ = std::make_shared<Transfer>();
    transfer_->url = url_;
    transfer_->form = std::move(form);
}

WebRequest::~WebRequest() {
    if (transfer_) transfer_->abort.store(true);
    if (worker_.joinable()) {
        // The worker may hold the last reference for a moment; it must not join itself.
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, WebForm form) {
    auto request = std::make_shared<WebRequest>(std::move(url), std::move(form), PassKey{});
    request->Start();
    return request;
}

void WebRequest::Start() {
    GlobalInit();
    transfer_->owner = weak_from_this();
    std::shared_ptr<Transfer> transfer = transfer_;
    worker_ = std::thread([transfer] {
        transfer->Run();
        // Results were written before the hand-over; the queue orders them for the main thread.
        MainThreadQueue::Instance().Post([transfer] {
            if (auto owner = transfer->owner.lock()) owner->Finish(*transfer);
        });
    });
}

void WebRequest::Finish(const Transfer& transfer) {
    if (worker_.joinable()) worker_.join();
    responseCode_ = transfer.responseCode;
    error_ = transfer.error;
    body_ = transfer.body;
    Complete();
}

}  // namespace engine
