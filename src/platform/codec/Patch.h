#pragma once
// The native library "patch" (libpatch.so): builds a new client package from the installed one and
// a downloaded patch.
//
// A patch is one zstd frame holding the new package, compressed with the old package as its prefix
// ("patch from"): long-distance matching, a window that spans both packages, the content size in
// the header and the content checksum on (PatchFormat.h; PatchMaker.h makes them). Applying it
// needs the very bytes of the old package; the checksum tells when they were not.
//
//   int patch(const char* oldPath, const char* newPath, const char* patchPath)
//
// The new package is written beside newPath under a temporary name, flushed to disk and renamed
// over newPath: after a failure newPath is as it was before (missing stays missing). Any thread;
// calls share nothing.
//
// Results: PATCH_OK, or one of the codes below. They start at 10 so that the update screen, which
// shows them as they are, never mistakes one for its own failure codes (0-3 and 100).

#ifdef __cplusplus
extern "C" {
#endif

enum PatchResult {
    PATCH_OK = 0,
    PATCH_BAD_ARGUMENT = 10,  // a path is null or empty
    PATCH_OLD_UNREADABLE = 11,  // the old package cannot be opened, is no regular file, or cannot be read
    PATCH_PATCH_UNREADABLE = 12,  // the patch file cannot be opened or read
    PATCH_NOT_A_PATCH = 13,  // no zstd frame, no content size, or a window or size beyond the limits
    PATCH_CORRUPT = 14,  // the frame's data is damaged or cut short, or more follows it
    PATCH_WRONG_OLD = 15,  // the result fails its checksum: the patch was made from another old package
    PATCH_WRITE_FAILED = 16,  // the new package cannot be created, written, flushed or put in place
    PATCH_NO_MEMORY = 17,
};

typedef int (*PatchFunction)(const char* oldPath, const char* newPath, const char* patchPath);

__attribute__((visibility("default"))) int patch(const char* oldPath, const char* newPath, const char* patchPath);

#ifdef __cplusplus
}
#endif

// A few words for a result, for logs; "" for PATCH_OK, "unknown result" for a code not listed.
static inline const char* PatchResultText(int code) {
    switch (code) {
        case PATCH_OK: return "";
        case PATCH_BAD_ARGUMENT: return "a path is missing";
        case PATCH_OLD_UNREADABLE: return "the old package cannot be read";
        case PATCH_PATCH_UNREADABLE: return "the patch file cannot be read";
        case PATCH_NOT_A_PATCH: return "the file is not a package patch";
        case PATCH_CORRUPT: return "the patch is damaged or incomplete";
        case PATCH_WRONG_OLD: return "the patch was made from another package";
        case PATCH_WRITE_FAILED: return "the new package cannot be written";
        case PATCH_NO_MEMORY: return "out of memory";
        default: return "unknown result";
    }
}
