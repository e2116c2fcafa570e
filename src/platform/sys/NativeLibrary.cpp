/*
 * Builds an ordered list of places for a library and opens the first that loads, gathering the
 * loader's reasons from those that fail.
 */
#include "platform/sys/NativeLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace sys {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Candidates(const std::string& fileName, const std::optional<std::vector<std::string>>& folders) {
    std::vector<std::string> candidates;
    // An empty list still counts as given: nothing is tried, and the error carries no reasons.
    if (folders) {
        for (const auto& folder : *folders) candidates.push_back((fs::path(folder) / fileName).string());
        return candidates;
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // For /opt/app/bin/tool this gives /opt/app/bin and then /opt/app/lib. If the link cannot be
    // read, only the bare name remains.
    if (!ec && exe.has_parent_path()) {
        candidates.push_back((exe.parent_path() / fileName).string());
        candidates.push_back((exe.parent_path().parent_path() / "lib" / fileName).string());
    }
    candidates.push_back(fileName);  // no slash: the dynamic linker's own search
    return candidates;
}

}  // namespace

Result<NativeLibrary> OpenNativeLibrary(const std::string& fileName, const std::optional<std::vector<std::string>>& folders) {
    std::string tried;
    for (const auto& candidate : Candidates(fileName, folders)) {
        // A full path that does not exist would only add a confusing line to the reasons.
        std::error_code ec;
        if (candidate.find('/') != std::string::npos && !fs::exists(candidate, ec)) continue;
        // RTLD_NOW makes unresolved functions fail here rather than at their first call;
        // RTLD_LOCAL keeps the symbols from serving libraries loaded later.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) return NativeLibrary{handle, candidate};
        const char* error = ::dlerror();
        tried += std::string(tried.empty() ? "" : "; ") + (error ? error : candidate);
    }
    return Fail(fileName + " was not found" + (tried.empty() ? "" : " (" + tried + ")"));
}

// The handle check matters because glibc's dlsym takes a null handle as a search through the whole
// process.
void* FindSymbol(const NativeLibrary& library, const char* name) {
    return library.handle && name ? ::dlsym(library.handle, name) : nullptr;
}

}  // namespace sys
