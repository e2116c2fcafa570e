/*
 * Puts four free functions between scripts and the native photo helper. Paths coming in from a
 * script go through ScriptPath before the helper sees them, and each callback is wrapped by
 * Guarded so that the answer runs under RunGuarded with the call's name. RegisterPhotoApi binds
 * the functions for one environment, and InstallPhotoBindings queues that step with LuaManager.
 */
#include "lua/bindings/PhotoBindings.h"

#include <functional>
#include <string>
#include <utility>

#include "device/NativePhotoHelper.h"
#include "lua/GuardedScriptCall.h"
#include "lua/LuaCallHostFunctions.h"
#include "lua/LuaManager.h"
#include "platform/luabind/Class.h"
#include "platform/luabind/Environment.h"

namespace Zorv::Lua {
namespace {

using PathCallback = std::function<void(std::string)>;

// An empty callback stays empty instead of becoming a wrapper that would throw when called. The
// wrapper keeps only the pointer in what, so pass a string literal or something else that outlives
// the pending answer.
NativePhotoHelper::Callback Guarded(PathCallback callback, const char* what) {
    if (!callback) return {};
    return [callback = std::move(callback), what](const std::string& path) {
        RunGuarded(what, [&] { callback(path); });
    };
}

void Pick(PathCallback callback, int maxpix, bool square) {
    NativePhotoHelper::PickPhoto(Guarded(std::move(callback), "NativePhotoHelper.PickPhoto"), maxpix, square);
}

void Take(PathCallback callback, int maxpix, bool square) {
    NativePhotoHelper::TakePhoto(Guarded(std::move(callback), "NativePhotoHelper.TakePhoto"), maxpix, square);
}

// A script's path names a picture inside the data folder, as the device's answers do.
void Crop(const std::string& path, int maxpix, PathCallback callback) {
    NativePhotoHelper::CropPhoto(LuaCallHostFunctions::ScriptPath(path), maxpix,
                                 Guarded(std::move(callback), "NativePhotoHelper.CropPhoto"));
}

void Show(const std::string& path) { NativePhotoHelper::ShowPhoto(LuaCallHostFunctions::ScriptPath(path)); }

}  // namespace

void RegisterPhotoApi(luabind::Environment& env) {
    luabind::Class<NativePhotoHelper>(env, "NativePhotoHelper")
        .Static("PickPhoto", &Pick)
        .Static("TakePhoto", &Take)
        .Static("CropPhoto", &Crop)
        .Static("ShowPhoto", &Show);
}

void InstallPhotoBindings() {
    static const bool installed = [] {
        LuaManager::Instance().AddEnvironmentSetup(&RegisterPhotoApi);
        return true;
    }();
    (void)installed;
}

}  // namespace Zorv::Lua
