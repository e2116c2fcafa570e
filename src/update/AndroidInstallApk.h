#pragma once
// AndroidInstallApk: turns a downloaded patch into a new client package, and hands a package to
// the device layer's installer.
//
// The patch is applied by the native library "patch" (platform/codec/Patch.h), opened by name at
// run time and looked for, in this order:
//   1. the executable's folder (/proc/self/exe)/libpatch.so
//   2. the executable's folder/../lib/libpatch.so   (the build's and an install's lib folder)
//   3. "libpatch.so" through the system's own search (LD_LIBRARY_PATH, run path, ld.so cache)
// It is opened once and kept for the process. Without it, or without its entry point "patch",
// patch() logs an error naming the entry point and gives kNoPatchLibrary.
//
// Installing belongs to the device layer, which sits above this folder: the client's start-up
// sets the installer (SetInstaller). All operations are class-wide and safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Base {

class AndroidInstallApk {
public:
    AndroidInstallApk() = delete;

    static constexpr const char* kLibraryName = "patch";  // libpatch.so
    static constexpr const char* kEntryPoint = "patch";
    // The library or its entry point is missing; clear of the library's own results.
    static constexpr int kNoPatchLibrary = 20;

    // Builds newPath from the package at oldPath and the patch at patchPath: 0 on success, else
    // the library's failure code (Patch.h) or kNoPatchLibrary. Failures are logged.
    static int patch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath);
    // patch() with the installed package file as the old package.
    static int GreateNewApk(const std::string& newPath, const std::string& patchPath);

    // Hands the package file to the installer; nothing comes back. Without an installer the
    // request is logged as an error and dropped.
    static void InstallApk(const std::string& apkFile);
    using Installer = std::function<void(const std::string& apkFile)>;
    static void SetInstaller(Installer installer);

    // The folders libpatch.so is looked for in, instead of the order above (no system search);
    // std::nullopt restores that order. The library is looked for again on the next patch().
    static void SetLibraryFolders(std::optional<std::vector<std::string>> folders);
};

}  // namespace Base
