// libpatch: the old package is mapped read-only and referenced as the frame's prefix; the patch is
// streamed through a decompression context that writes straight into a temporary file beside the
// new package (reserved and mapped at the size the frame declares), which is renamed into place
// only once it is whole and on disk (sys::ReplaceFileAtomically).
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader and ZSTD_d_stableOutBuffer
#include "platform/codec/Patch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/codec/PatchFormat.h"
#include "platform/sys/ReplaceFile.h"

namespace {

namespace format = codec::patchformat;

class File {
public:
    explicit File(int fd = -1) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int get() const { return fd_; }
    // Closes now, for the close's own result.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The old package, mapped read-only for the length of one call.
class Mapping {
public:
    ~Mapping() {
        if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
    }
    bool Map(const char* path) {
        File file(::open(path, O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        size_ = static_cast<size_t>(info.st_size);
        if (size_ == 0) return true;  // an empty prefix is no prefix
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (data_ == MAP_FAILED) return false;
        ::madvise(data_, size_, MADV_WILLNEED);
        return true;
    }
    const void* data() const { return size_ ? data_ : nullptr; }
    size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

struct DCtxFree {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// read() that retries interruptions and fills the buffer unless the file ends first.
ssize_t ReadFull(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

int ResultOf(size_t zstdResult) {
    switch (ZSTD_getErrorCode(zstdResult)) {
        case ZSTD_error_checksum_wrong: return PATCH_WRONG_OLD;
        case ZSTD_error_memory_allocation: return PATCH_NO_MEMORY;
        case ZSTD_error_prefix_unknown:
        case ZSTD_error_frameParameter_unsupported:
        case ZSTD_error_frameParameter_windowTooLarge:
        case ZSTD_error_version_unsupported: return PATCH_NOT_A_PATCH;
        default: return PATCH_CORRUPT;
    }
}

// The output file, reserved on disk at its full size and mapped, so that the decoder writes the
// new package straight into it: its history then lives in the file's pages, not in a window
// buffer of the size a header declares.
class OutputMap {
public:
    ~OutputMap() {
        if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
    }
    // PATCH_OK, or why not.
    int Map(int fd, uint64_t size) {
        size_ = static_cast<size_t>(size);
        if (size_ == 0) return PATCH_OK;
        // Reserved first: a full disk is an error here, not a fault when a page is written.
        if (::posix_fallocate(fd, 0, static_cast<off_t>(size_)) != 0) return PATCH_WRITE_FAILED;
        data_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return data_ == MAP_FAILED ? PATCH_NO_MEMORY : PATCH_OK;
    }
    void* data() { return size_ ? data_ : &empty_; }
    size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
    uint8_t empty_ = 0;
};

// The new package's bytes into `out`, from the patch read through `in` against `old`.
int Decode(int in, const Mapping& old, int out) {
    std::vector<uint8_t> input(ZSTD_DStreamInSize());
    const ssize_t first = ReadFull(in, input.data(), input.size());
    if (first < 0) return PATCH_PATCH_UNREADABLE;

    // Checked before anything is reserved for the frame: a patch declares what it will need.
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, input.data(), static_cast<size_t>(first)) != 0 ||
        header.frameType != ZSTD_frame || header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN ||
        header.frameContentSize > format::kMaxNewSize ||
        header.windowSize > (uint64_t{1} << format::kMaxWindowLog) || !header.checksumFlag) {
        return PATCH_NOT_A_PATCH;
    }

    std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
    if (!ctx) return PATCH_NO_MEMORY;
    size_t rc = ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, format::kMaxWindowLog);
    if (!ZSTD_isError(rc)) rc = ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_stableOutBuffer, 1);
    if (!ZSTD_isError(rc)) rc = ZSTD_DCtx_refPrefix(ctx.get(), old.data(), old.size());
    if (ZSTD_isError(rc)) return ResultOf(rc);
    OutputMap output;
    if (const int mapped = output.Map(out, header.frameContentSize); mapped != PATCH_OK) return mapped;

    ZSTD_inBuffer src{input.data(), static_cast<size_t>(first), 0};
    ZSTD_outBuffer dst{output.data(), output.size(), 0};
    bool inputEnded = static_cast<size_t>(first) < input.size();
    for (;;) {
        const size_t left = ZSTD_decompressStream(ctx.get(), &dst, &src);
        if (ZSTD_isError(left)) return ResultOf(left);
        if (left == 0) break;  // the frame is complete, its size and checksum matched
        if (src.pos < src.size) continue;
        if (inputEnded) return PATCH_CORRUPT;  // cut short
        const ssize_t got = ReadFull(in, input.data(), input.size());
        if (got < 0) return PATCH_PATCH_UNREADABLE;
        inputEnded = static_cast<size_t>(got) < input.size();
        src = ZSTD_inBuffer{input.data(), static_cast<size_t>(got), 0};
    }
    // One frame is the whole patch; anything after it means the file is not what was made.
    if (src.pos < src.size) return PATCH_CORRUPT;
    if (!inputEnded) {
        uint8_t more = 0;
        const ssize_t got = ReadFull(in, &more, 1);
        if (got < 0) return PATCH_PATCH_UNREADABLE;
        if (got > 0) return PATCH_CORRUPT;
    }
    return PATCH_OK;
}

int Apply(const char* oldPath, const char* newPath, const char* patchPath) {
    if (!oldPath || !*oldPath || !newPath || !*newPath || !patchPath || !*patchPath) return PATCH_BAD_ARGUMENT;
    Mapping old;
    if (!old.Map(oldPath)) return PATCH_OLD_UNREADABLE;
    File in(::open(patchPath, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || S_ISDIR(info.st_mode)) return PATCH_PATCH_UNREADABLE;

    // On disk before it takes its name. The temporary name never ends in ".apk": the update looks
    // for left-over packages by that ending.
    int result = PATCH_WRITE_FAILED;  // stays so when the temporary file cannot be made
    const sys::Result<> replaced = sys::ReplaceFileAtomically(
        newPath,
        [&](int out) -> sys::Result<> {
            try {
                result = Decode(in.get(), old, out);
            } catch (const std::bad_alloc&) {
                result = PATCH_NO_MEMORY;
            }
            if (result == PATCH_OK && ::fchmod(out, 0644) != 0) result = PATCH_WRITE_FAILED;
            if (result != PATCH_OK) return sys::Fail("the patch did not apply");
            return {};
        },
        sys::Durability::Synced);
    if (!replaced) return result == PATCH_OK ? PATCH_WRITE_FAILED : result;
    return PATCH_OK;
}

}  // namespace

extern "C" int patch(const char* oldPath, const char* newPath, const char* patchPath) {
    // Nothing may unwind into the caller, which is C as far as this library knows; the only
    // exceptions here are failed allocations.
    try {
        return Apply(oldPath, newPath, patchPath);
    } catch (...) {
        return PATCH_NO_MEMORY;
    }
}
