/*
 * Applies package patches through a native library found at run time, and passes finished packages
 * to an installer set from outside. One process-wide State holds the installer, the search folders
 * and the cached entry point, all under one mutex. Each operation takes the lock just long enough
 * to read or change that state, and the patching and installing themselves run after it is
 * released.
 */
#include "update/AndroidInstallApk.h"

#include <mutex>
#include <utility>

#include "log/Debugger.h"
#include "platform/codec/Patch.h"
#include "platform/engine/core/Application.h"
#include "platform/sys/NativeLibrary.h"

namespace Base {
namespace {

constexpr const char* kLibraryFile = "libpatch.so";

struct State {
    std::mutex lock;
    AndroidInstallApk::Installer installer;
    std::optional<std::vector<std::string>> folders;  // none: beside the executable, then the system
    // Null until a lookup succeeds. A failure is not remembered, so the next patch() searches
    // again.
    PatchFunction entry = nullptr;
};

State& GetState() {
    static State* state = new State;  // worker threads may still patch while the process exits
    return *state;
}

// The entry point, opening the library when it is not open yet; null with the reason in *why.
// Called under the state's lock. A handle is never closed: a call may still be running in it.
PatchFunction Resolve(State& state, std::string* why) {
    if (state.entry) return state.entry;
    auto library = sys::OpenNativeLibrary(kLibraryFile, state.folders);
    if (!library) {
        *why = std::string("the native library \"") + AndroidInstallApk::kLibraryName + "\" (" + library.message() + ")";
        return nullptr;
    }
    void* symbol = sys::FindSymbol(*library, AndroidInstallApk::kEntryPoint);
    if (!symbol) {
        *why = library->path + " has no entry point \"" + AndroidInstallApk::kEntryPoint + "\"";
        return nullptr;
    }
    // The symbol arrives as an untyped pointer, and the compiler cannot check the cast:
    // PatchFunction has to match the signature the library really exports.
    state.entry = reinterpret_cast<PatchFunction>(symbol);
    Debugger::Log(std::string("AndroidInstallApk: native library \"") + AndroidInstallApk::kLibraryName + "\" from " +
                  library->path);
    return state.entry;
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
    // Called without the lock, so a long patch holds up neither other patches nor the setters.
    const int result = entry(oldPath.c_str(), newPath.c_str(), patchPath.c_str());
    if (result != PATCH_OK) {
        Debugger::LogError("AndroidInstallApk: patch " + patchPath + " on " + oldPath + " failed with " +
                           std::to_string(result) + ": " + PatchResultText(result));
    }
    return result;
}

int AndroidInstallApk::GreateNewApk(const std::string& newPath, const std::string& patchPath) {
    const std::string installed = engine::Application::packagePath();
    // With no package path there is nothing to hand to the library, so the caller gets one of the
    // library's own failure codes without the library being opened.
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
        // The installer is copied so that it can be called after the lock is released. std::mutex
        // is not recursive, so an installer that called SetInstaller or patch() under the lock
        // would block itself.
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
    // Dropping the cached entry is what makes the next patch() use the new folders. A patch
    // already running works on its own copy of the pointer, which stays valid because the library
    // is never closed.
    state.entry = nullptr;
}

}  // namespace Base
