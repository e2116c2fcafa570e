#include "update/download/TempHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform/sys/ReplaceFile.h"
#include "update/download/FolderSync.h"

namespace Base {

namespace {

sys::Result<std::vector<uint8_t>> ReadAll(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return sys::Fail("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return sys::Fail("cannot read " + path);
    return bytes;
}

sys::Result<> SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sys::Fail("cannot open " + path + ": " + std::strerror(errno));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) return sys::Fail("cannot sync " + path + ": " + std::strerror(error));
    return {};
}

}  // namespace

sys::Result<> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                           const WebDownloaderBase::DataCallback& callback, bool tempSynced) {
    std::error_code ec;
    // Synced as every download is: the current list may name the file once it is stored.
    if (!callback) {
        if (!tempSynced) {
            if (sys::Result<> synced = SyncFile(tempPath); !synced) return synced;
        }
        // The file is on disk already; the folder's sync below gives it its name.
        if (sys::Result<> moved = sys::RenameIntoPlace(tempPath, savePath, sys::Durability::Cached); !moved) {
            return moved;
        }
        const std::string folder = std::filesystem::path(savePath).parent_path().string();
        SyncFolderAfterRename(folder.empty() ? "." : folder);
        return {};
    }
    sys::Result<std::vector<uint8_t>> bytes = ReadAll(tempPath);
    if (!bytes) return bytes.error();
    sys::Result<> handed;
    try {
        callback(std::move(bytes).value(), savePath);
    } catch (const std::exception& e) {
        handed = sys::Fail(e.what());
    } catch (...) {
        handed = sys::Fail("the data callback failed for " + savePath);
    }
    std::filesystem::remove(tempPath, ec);
    return handed;
}

}  // namespace Base
