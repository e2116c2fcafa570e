#pragma once
// UploadFile: sends one file to the game's file server as an HTTP POST form and hands the server's
// JSON answer to a callback as an UploadFileResult (UploadFileResult.h).
//
// Forms (text fields only, so sent URL-encoded; file contents as Base64 text), in field order:
//   picture (UploadImgFile)   usersn, type = "1", filetype = ".jpg", image = the picture scaled to
//                             at most 1024 pixels on its longer side, samllimage = its centred
//                             square scaled to 128 pixels; both JPEGs through ImageHelper, saved
//                             beside the picture as "_<name>.jpg" and "__<name>.jpg" when scaled
//   single file (UploadSigleFile)  usersn, type, filetype = the extension with its dot, file
//   media (UpMediaFile)       the caller's form
//
// Each request lives on a scene object of its own, kept across scene loads: the request is sent
// on a worker thread (WebRequest), and a routine on this component waits for it, builds the result
// on the main thread and calls the callback there, then destroys the object. A transport error
// (no connection, a dropped connection, a timeout) and an answer with an error status (not 2xx:
// "HTTP 500") reach the callback with success false and the reason in info.
//
// The static operations give nothing, log why and start no request (no callback) for a missing
// or empty file, a picture that cannot be read, and a single file over kMaxFileBytes. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/UploadFileResult.h"
#include "platform/engine/io/WebForm.h"
#include "platform/engine/scene/Behaviour.h"

namespace engine {
class WebRequest;
}

class UploadFile : public engine::Behaviour {
public:
    using Callback = std::function<void(const UploadFileResult&)>;

    static constexpr int kImageMaxSide = 1024;
    static constexpr int kThumbnailSide = 128;
    // A file read whole for its Base64 text: larger ones are refused before they are read.
    static constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

    // The running request, or null before it starts.
    std::shared_ptr<engine::WebRequest> www;
    // Set when the request has ended.
    bool downfinish = false;

    static std::shared_ptr<UploadFile> UploadImgFile(int usersn, const std::string& url, const std::string& imgpath,
                                                     Callback callback);
    static std::shared_ptr<UploadFile> UploadSigleFile(int usersn, const std::string& url, const std::string& filepath,
                                                       Callback callback, int type);
    // A new kept scene object with an UploadFile that starts the request.
    static std::shared_ptr<UploadFile> UpMediaFile(const std::string& url, engine::WebForm form, Callback callback);

    void StartUpFile(const std::string& url, engine::WebForm form, Callback callback);
    // 0 before the request starts; its upload progress, at most 0.99, while it runs; 1 once it ended.
    float progress() const;

private:
    engine::Routine Request(std::string url, engine::WebForm form, Callback callback);
};
