#include "update/AndroidInstallApk.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "log/Debugger.h"
#include "platform/codec/Patch.h"
#include "platform/engine/core/Application.h"

namespace Base {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "libpatch.so";

struct State {
    std::mutex lock;
    AndroidInstallApk::Installer installer;
    std::optional<std::vector<std::string>> folders;  // none: beside the executable, then the system
    PatchFunction entry = nullptr;
};

State& GetState() {
    static State* state = new State;  // worker threads may still patch while the process exits
    return *state;
}

std::vector<std::string> DefaultCandidates() {
    std::vector<std::string> candidates;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
        candidates.push_back((exe.parent_path() / kLibraryFile).string());
        candidates.push_back((exe.parent_path().parent_path() / "lib" / kLibraryFile).string());
    }
    candidates.push_back(kLibraryFile);  // no slash: the dynamic linker's own search
    return candidates;
}

// The entry point, opening the library when it is not open yet; null with the reason in *why.
// Called under the state's lock. A handle is never closed: a call may still be running in it.
PatchFunction Resolve(State& state, std::string* why) {
    if (state.entry) return state.entry;
    std::vector<std::string> candidates;
    if (state.folders) {
        for (const auto& folder : *state.folders) candidates.push_back((fs::path(folder) / kLibraryFile).string());
    } else {
        candidates = DefaultCandidates();
    }
    std::string tried;
    for (const auto& candidate : candidates) {
        // A full path that does not exist would only add a confusing line to the reasons.
        std::error_code ec;
        if (candidate.find('/') != std::string::npos && !fs::exists(candidate, ec)) continue;
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            tried += std::string(tried.empty() ? "" : "; ") + (error ? error : candidate);
            continue;
        }
        void* symbol = ::dlsym(handle, AndroidInstallApk::kEntryPoint);
        if (!symbol) {
            *why = candidate + " has no entry point \"" + AndroidInstallApk::kEntryPoint + "\"";
            return nullptr;
        }
        state.entry = reinterpret_cast<PatchFunction>(symbol);
        Debugger::Log(std::string("AndroidInstallApk: native library \"") + AndroidInstallApk::kLibraryName +
                      "\" from " + candidate);
        return state.entry;
    }
    *why = std::string("the native library \"") + AndroidInstallApk::kLibraryName + "\" (" + kLibraryFile +
           ") was not found" + (tried.empty() ? "" : " (" + tried + ")");
    return nullptr;
}

}  // namespace

int AndroidInstallApk::patch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath) {
    PatchFunction entry = nullptr;
    std::string why;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> guard(state.lock);
        entry = Resolve(state, &why);
    }
    if (!entry) {
        Debugger::LogError(std::string("AndroidInstallApk: no entry point \"") + kEntryPoint + "\": " + why);
        return kNoPatchLibrary;
    }
    const int result = entry(oldPath.c_str(), newPath.c_str(), patchPath.c_str());
    if (result != PATCH_OK) {
        Debugger::LogError("AndroidInstallApk: patch " + patchPath + " on " + oldPath + " failed with " +
                           std::to_string(result) + ": " + PatchResultText(result));
    }
    return result;
}

int AndroidInstallApk::GreateNewApk(const std::string& newPath, const std::string& patchPath) {
    const std::string installed = engine::Application::packagePath();
    if (installed.empty()) {
        Debugger::LogError("AndroidInstallApk: no installed package to patch");
        return PATCH_OLD_UNREADABLE;
    }
    return patch(installed, newPath, patchPath);
}

void AndroidInstallApk::InstallApk(const std::string& apkFile) {
    Installer installer;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> guard(state.lock);
        installer = state.installer;
    }
    if (!installer) {
        Debugger::LogError("AndroidInstallApk: no installer for " + apkFile);
        return;
    }
    installer(apkFile);
}

void AndroidInstallApk::SetInstaller(Installer installer) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.installer = std::move(installer);
}

void AndroidInstallApk::SetLibraryFolders(std::optional<std::vector<std::string>> folders) {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.folders = std::move(folders);
    state.entry = nullptr;
}

}  // namespace Base
