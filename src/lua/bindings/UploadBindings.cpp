/*
 * Adapts UploadFile's static upload calls to what a script can pass. Image and Single resolve the
 * script's path first, Media builds a web form from the script's pairs, and all three wrap the
 * callback with Guarded before the upload gets it. The shared_ptr that comes back goes to the
 * script, which reads progress and downfinish from it, while the outcome arrives later as an
 * UploadFileResult.
 */
#include "lua/bindings/UploadBindings.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/UploadFile.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

using ScriptCallback = std::function<void(UploadFileResult)>;

// An empty callback stays empty instead of becoming a wrapper around nothing. The pointer in what
// is stored, not its text, so it must outlive the upload; the callers here pass string literals,
// which last for the whole program.
UploadFile::Callback Guarded(ScriptCallback callback, const char* what) {
    if (!callback) return {};
    return [callback = std::move(callback), what](const UploadFileResult& result) {
        RunGuarded(what, [&] { callback(result); });
    };
}

std::shared_ptr<UploadFile> Image(int usersn, const std::string& url, const std::string& imgpath,
                                  ScriptCallback callback) {
    return UploadFile::UploadImgFile(usersn, url, LuaCallHostFunctions::ScriptPath(imgpath),
                                     Guarded(std::move(callback), "UploadFile.UploadImgFile"));
}

std::shared_ptr<UploadFile> Single(int usersn, const std::string& url, const std::string& filepath,
                                   ScriptCallback callback, int type) {
    return UploadFile::UploadSigleFile(usersn, url, LuaCallHostFunctions::ScriptPath(filepath),
                                       Guarded(std::move(callback), "UploadFile.UploadSigleFile"), type);
}

std::shared_ptr<UploadFile> Media(const std::string& url, const std::vector<std::vector<std::string>>& fields,
                                  ScriptCallback callback) {
    engine::WebForm form;
    for (const std::vector<std::string>& field : fields) {
        // Pairs keep their order, which a keyed Lua table would not. {"name", "a"} is accepted,
        // while one or three strings throw, and since the upload starts after the loop, a bad
        // field means nothing is sent.
        if (field.size() != 2) throw std::invalid_argument("UpMediaFile: each field is {name, value}");
        form.AddField(field[0], field[1]);
    }
    return UploadFile::UpMediaFile(url, std::move(form), Guarded(std::move(callback), "UploadFile.UpMediaFile"));
}

bool Success(const UploadFileResult& r) { return r.success; }
int Id(const UploadFileResult& r) { return r.id; }
// The optional strings reach the script as nil when they hold no value.
std::optional<std::string> Url(const UploadFileResult& r) { return r.url; }
std::optional<std::string> Md5(const UploadFileResult& r) { return r.md5; }
std::optional<std::string> Info(const UploadFileResult& r) { return r.info; }
bool DownFinish(const UploadFile& u) { return u.downfinish; }

}  // namespace

void RegisterUploadApi(luabind::Environment& env) {
    luabind::Class<UploadFileResult>(env, "UploadFileResult")
        .Property("success", &Success)
        .Property("id", &Id)
        .Property("url", &Url)
        .Property("md5", &Md5)
        .Property("info", &Info);
    luabind::Class<UploadFile>(env, "UploadFile")
        .Base<engine::Behaviour>()
        .Static("UploadImgFile", &Image)
        .Static("UploadSigleFile", &Single)
        .Static("UpMediaFile", &Media)
        .Property("progress", &UploadFile::progress)
        .Property("downfinish", &DownFinish);
}

void InstallUploadBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterUploadApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
