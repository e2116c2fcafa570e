#pragma once
// Finding and opening one of the client's own native libraries by file name ("libpatch.so"),
// in this order, unless the caller names its own folders (then only those, no system search):
//   1. the executable's folder (/proc/self/exe)
//   2. the executable's folder/../lib   (the build's and an install's lib folder)
//   3. the file name alone, through the system's own search (LD_LIBRARY_PATH, run path, ld.so cache)
// The handle is never closed (a call may still run in it); opening the same file again gives the
// same handle. Any thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Result.h"

namespace sys {

struct NativeLibrary {
    void* handle = nullptr;
    std::string path;  // where it was found
};

// The error says which places were tried and why each failed.
Result<NativeLibrary> OpenNativeLibrary(const std::string& fileName,
                                        const std::optional<std::vector<std::string>>& folders = std::nullopt);

// The address of an exported symbol; null when the library has none by that name.
void* FindSymbol(const NativeLibrary& library, const char* name);

}  // namespace sys
