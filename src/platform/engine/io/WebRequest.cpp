#include "platform/engine/io/WebRequest.h"

#include <atomic>

#include "platform/engine/core/MainThreadQueue.h"

namespace engine {

// What the worker thread owns: the inputs, the results it writes before handing over to the
// main thread, and the abort flag the request's destructor raises.
struct WebRequest::Transfer {
    std::string url;
    WebForm form;
    bool post = true;
    std::weak_ptr<WebRequest> owner;
    std::atomic<bool> abort{false};
    long responseCode = 0;
    HttpFailure failure = HttpFailure::None;
    std::string error;
    std::string body;

    void Run();
};

void WebRequest::Transfer::Run() {
    HttpTransfer::Sinks sinks;
    sinks.body = [this](const uint8_t* data, size_t size) {
        body.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    // The request may be gone by the time progress is reported; the transfer is not.
    sinks.upload = [this](int64_t sent, int64_t total) {
        if (total <= 0) return;
        if (auto request = owner.lock()) {
            request->SetProgress(static_cast<float>(static_cast<double>(sent) / static_cast<double>(total)) * 0.99f);
        }
    };
    const HttpTransfer::Outcome outcome = HttpTransfer::Run({url, {}, post ? &form : nullptr}, sinks, &abort);
    failure = outcome.failure;
    error = outcome.error;
    if (outcome.ok()) responseCode = outcome.status;
}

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

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    auto request = std::make_shared<WebRequest>(std::move(url), WebForm{}, PassKey{});
    request->transfer_->post = false;
    request->Start();
    return request;
}

void WebRequest::Start() {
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
    failure_ = transfer.failure;
    error_ = transfer.error;
    body_ = transfer.body;
    Complete();
}

}  // namespace engine
