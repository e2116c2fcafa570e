/*
 * Builds the expansion file's path from a storage folder set at run time and the application's
 * identifier and version code. The folder is normalized once when set and guarded by a lock, so
 * GetMainObbPath works on a clean copy.
 */
#include "resources/GoogleObbPath.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/engine/core/Application.h"

namespace {

struct State {
    std::mutex lock;
    std::string externalStorage;
    std::atomic<int> androidVersion{0};
};

State& GetState() {
    static State* state = new State;  // read from worker threads until the process ends
    return *state;
}

}  // namespace

std::string GoogleObbPath::GetExtSDPath() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.externalStorage;
}

void GoogleObbPath::SetExternalStorage(const std::string& path) {
    std::string resolved;
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        // If the current folder cannot be determined, the path is kept as given.
        if (ec) absolute = path;
        // "/sdcard/./x/" becomes "/sdcard/x/" here and loses its last slash below; a lone "/" is
        // kept.
        resolved = absolute.lexically_normal().string();
        while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    }
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.externalStorage = std::move(resolved);
}

std::string GoogleObbPath::GetApkPackName() { return engine::Application::identifier(); }

int GoogleObbPath::GetApkVerCode() { return engine::Application::versionCode(); }

std::string GoogleObbPath::GetMainObbPath() {
    const std::string storage = GetExtSDPath();
    if (storage.empty()) return {};
    const std::string name = GetApkPackName();
    // EXP_PATH starts with a slash, so the root folder adds nothing, or the path would begin with
    // "//". Storage "/sdcard", package "a.b" and version 7 give
    // "/sdcard/Android/obb/a.b/main.7.a.b.obb".
    std::string path = storage == "/" ? std::string() : storage;
    path.append(EXP_PATH).append(name).append("/main.").append(std::to_string(GetApkVerCode()));
    path.append(".").append(name).append(".obb");
    return path;
}

// Relaxed order is enough, as no other data is published through this number.
int GoogleObbPath::GetAndroidVersion() { return GetState().androidVersion.load(std::memory_order_relaxed); }

void GoogleObbPath::SetAndroidVersion(int version) {
    GetState().androidVersion.store(version, std::memory_order_relaxed);
}
