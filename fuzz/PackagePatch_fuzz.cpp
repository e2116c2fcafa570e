// Package patches arrive from the patch server. libpatch must answer every damaged one with one of
// its codes, leave no new package behind, and never take the memory or disk a forged header asks for.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/codec/Patch.h"

namespace {

namespace fs = std::filesystem;

// The old package every input is applied to: 16 KiB of fixed noise (the corpus's "valid" patch
// was made against these bytes).
std::string OldPackage() {
    std::string bytes(16 << 10, '\0');
    uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string name = (fs::temp_directory_path() / "zorv-fuzz-patch-XXXXXX").string();
        if (!::mkdtemp(name.data())) __builtin_trap();
        path = name;
        std::FILE* f = std::fopen((path / "old.zpk").c_str(), "wb");
        const std::string old = OldPackage();
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    const fs::path patchFile = folder.path / "in.patch";
    const fs::path target = folder.path / "new.apk";
    std::FILE* f = std::fopen(patchFile.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const int result = patch((folder.path / "old.zpk").c_str(), target.c_str(), patchFile.c_str());
    std::error_code ec;
    const bool written = fs::exists(target, ec);
    switch (result) {
        case PATCH_OK:
            if (!written) __builtin_trap();
            fs::remove(target, ec);
            break;
        case PATCH_NOT_A_PATCH:
        case PATCH_CORRUPT:
        case PATCH_WRONG_OLD:
        case PATCH_NO_MEMORY:
            if (written) __builtin_trap();
            break;
        default: __builtin_trap();  // nothing else can go wrong with readable, writable files
    }
    // Only the old package and the input stay; no temporary file is left over.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) files += entry.is_regular_file() ? 1 : 0;
    if (files != 2) __builtin_trap();
    return 0;
}
