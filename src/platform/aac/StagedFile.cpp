/*
 * Writes output to a side file through stdio and renames it over the target at the end. Open drops
 * any unfinished file and starts anew; Write and Rewrite then fill it. The first error sets a flag
 * that makes later writes refuse and Finish delete the side file.
 */
#include "platform/aac/StagedFile.h"

#include <unistd.h>

#include "platform/sys/ReplaceFile.h"

namespace aacconv {

StagedFile::~StagedFile() { Abandon(); }

bool StagedFile::Open(const std::string& path) {
    Abandon();
    path_ = path;
    part_ = path + ".part";
    failed_ = false;
    file_ = std::fopen(part_.c_str(), "wb");
    if (!file_) failed_ = true;
    return file_ != nullptr;
}

bool StagedFile::Write(const void* data, size_t size) {
    if (!file_ || failed_) return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool StagedFile::Rewrite(long offset, const void* data, size_t size) {
    if (!file_ || failed_) return false;
    if (std::fseek(file_, offset, SEEK_SET) != 0 || std::fwrite(data, 1, size, file_) != size ||
        std::fseek(file_, 0, SEEK_END) != 0)
        failed_ = true;
    return !failed_;
}

bool StagedFile::Finish() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    // Closed whatever the flush gave, and before the rename. Clearing file_ keeps the destructor
    // from closing it again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !flushed || !closed || !sys::RenameIntoPlace(part_, path_, sys::Durability::Synced)) {
        failed_ = true;
        ::unlink(part_.c_str());
        return false;
    }
    return true;
}

void StagedFile::Abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(part_.c_str());
}

}  // namespace aacconv
