/*
 * Builds a form from a picture or a file and posts it from a component on a scene object of its
 * own. Both upload functions check and read their input first, returning null before any object
 * exists, and then meet in UpMediaFile, which creates the object and starts the Request coroutine.
 * Request stores the web request in www, where progress reads it, waits, sets downfinish, calls
 * the callback and destroys the object.
 */
#include "device/UploadFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <vector>

#include "base/FileHelper.h"
#include "device/ImageHelper.h"
#include "log/Debugger.h"
#include "platform/engine/assets/ImageFiles.h"
#include "platform/engine/io/WebRequest.h"
#include "platform/engine/scene/SceneObject.h"

namespace fs = std::filesystem;

namespace {

constexpr float kRunningCap = 0.99f;

std::string Base64(const std::vector<uint8_t>& bytes) { return FileHelper::EncodeBase64(std::span<const uint8_t>(bytes)); }

// The file's bytes; empty (logged) when it is over the limit or cannot be read.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return {};
    if (size > static_cast<uintmax_t>(UploadFile::kMaxFileBytes)) {
        Debugger::LogError("UploadFile: " + path + " holds " + std::to_string(size) + " bytes, over the limit of " +
                           std::to_string(UploadFile::kMaxFileBytes));
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that has shrunk since its size was taken makes the read fail, so a partial copy is
    // never returned.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

}  // namespace

std::shared_ptr<UploadFile> UploadFile::UploadImgFile(int usersn, const std::string& url, const std::string& imgpath,
                                                      Callback callback) {
    std::error_code ec;
    if (!fs::is_regular_file(imgpath, ec)) return nullptr;
    std::string largePath = engine::ImageFiles::SiblingJpgPath(imgpath, "_");
    const std::vector<uint8_t> large = ImageHelper::AdjustImageMaxSize(imgpath, largePath, kImageMaxSide, false);
    if (large.empty()) return nullptr;
    std::string thumbPath = engine::ImageFiles::SiblingJpgPath(imgpath, "__");
    // Cut from the original picture rather than the scaled one; the double underscore keeps its
    // saved file apart from the large one.
    const std::vector<uint8_t> thumbnail = ImageHelper::AdjustImageMaxSize(imgpath, thumbPath, kThumbnailSide, true);
    engine::WebForm form;
    form.AddField("usersn", std::to_string(usersn));
    form.AddField("type", "1");
    form.AddField("filetype", ".jpg");
    form.AddField("image", Base64(large));
    // The key goes out as spelled here, so changing its spelling changes the request the server
    // gets.
    form.AddField("samllimage", Base64(thumbnail));
    return UpMediaFile(url, std::move(form), std::move(callback));
}

std::shared_ptr<UploadFile> UploadFile::UploadSigleFile(int usersn, const std::string& url, const std::string& filepath,
                                                        Callback callback, int type) {
    std::error_code ec;
    if (!fs::is_regular_file(filepath, ec)) return nullptr;
    const std::vector<uint8_t> bytes = ReadWhole(filepath);
    if (bytes.empty()) return nullptr;
    engine::WebForm form;
    form.AddField("usersn", std::to_string(usersn));
    form.AddField("type", std::to_string(type));
    form.AddField("filetype", fs::path(filepath).extension().string());
    form.AddField("file", Base64(bytes));
    return UpMediaFile(url, std::move(form), std::move(callback));
}

std::shared_ptr<UploadFile> UploadFile::UpMediaFile(const std::string& url, engine::WebForm form, Callback callback) {
    const std::shared_ptr<engine::SceneObject> holder = engine::SceneObject::Create("UploadFile");
    // A scene load would otherwise destroy the object, and with it the routine that waits for the
    // answer.
    engine::SceneObject::DontDestroyOnLoad(holder.get());
    std::shared_ptr<UploadFile> upload = holder->AddComponent<UploadFile>();
    upload->StartUpFile(url, std::move(form), std::move(callback));
    return upload;
}

void UploadFile::StartUpFile(const std::string& url, engine::WebForm form, Callback callback) {
    StartRoutine(Request(url, std::move(form), std::move(callback)));
}

float UploadFile::progress() const {
    if (downfinish) return 1.0f;
    if (!www) return 0.0f;
    return std::min(www->uploadProgress(), kRunningCap);
}

// The parameters are taken by value because the coroutine outlives the call that started it; a
// reference could dangle after the first co_await.
engine::Routine UploadFile::Request(std::string url, engine::WebForm form, Callback callback) {
    www = engine::WebRequest::Post(std::move(url), std::move(form));
    co_await std::static_pointer_cast<engine::AsyncOperation>(www);
    // Set before the callback, so progress already gives 1 inside it, after a failure too.
    downfinish = true;
    UploadFileResult result;
    // The transport error is tested first, as a status code means something only once an answer
    // has come. Codes 200 to 299 have their text parsed; 404 becomes "HTTP 404".
    if (!www->error().empty()) {
        result = UploadFileResult::FromTransportError(www->error());
    } else if (www->responseCode() < 200 || www->responseCode() > 299) {
        result = UploadFileResult::FromTransportError("HTTP " + std::to_string(www->responseCode()));
    } else {
        result = UploadFileResult::FromAnswer(www->text());
    }
    // The callback may drop the last outside reference to this component; the object goes after it.
    const std::shared_ptr<engine::SceneObject> holder = gameObject();
    if (callback) callback(result);
    if (holder) engine::Object::Destroy(holder);
}
