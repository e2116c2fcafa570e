#pragma once
// WebRequest: one HTTP form post or GET, sent on a worker thread and finished on the main thread.
//
//   WebForm form;
//   form.AddField("country", "country_cn");
//   form.AddBinaryData("upfile", bytes, "09-05-03 model id.txt", "text/plain");
//   auto request = WebRequest::Post(url, std::move(form));   // multipart/form-data
//   co_await request;                                         // or request->OnCompleted(...)
//
// The transfer follows the process's one HTTP policy (HttpTransfer.h: TLS verified, no proxy,
// redirects followed, the answer and stall timeouts) on a worker thread. The request completes
// (isDone, its callbacks) on the main thread through the main-thread queue, also when the transfer
// failed: error() and failure() then say why and responseCode() is 0. An answer of any status is
// a transfer that worked. Results are read on the main thread after completion. Destroying a
// request that is still transferring aborts the transfer and waits for its thread. Post and the
// readers belong to the main thread.
#include <memory>
#include <string>
#include <thread>

#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/io/HttpTransfer.h"
#include "platform/engine/io/WebForm.h"

namespace engine {

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
    struct PassKey {};

public:
    // Starts the transfer at once.
    static std::shared_ptr<WebRequest> Post(std::string url, WebForm form);
    // A GET of the address; the answer's body is text().
    static std::shared_ptr<WebRequest> Get(std::string url);

    WebRequest(std::string url, WebForm form, PassKey);
    ~WebRequest() override;

    const std::string& url() const { return url_; }
    // HTTP status of the answer; 0 when none arrived.
    long responseCode() const { return responseCode_; }
    // Empty when the transfer worked (whatever the status).
    const std::string& error() const { return error_; }
    HttpFailure failure() const { return failure_; }
    const std::string& text() const { return body_; }
    // Bytes of the request body sent so far over its total, as progress.
    float uploadProgress() const { return progress(); }

    // The worker thread's side of a request (inputs, results, abort flag); outlives the request.
    struct Transfer;

private:
    void Start();
    void Finish(const Transfer& transfer);

    std::string url_;
    std::shared_ptr<Transfer> transfer_;
    std::thread worker_;
    long responseCode_ = 0;
    HttpFailure failure_ = HttpFailure::None;
    std::string error_;
    std::string body_;
};

}  // namespace engine
