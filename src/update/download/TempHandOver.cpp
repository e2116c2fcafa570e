/*
 * Ends a download in one of two ways: without a callback the temporary file is renamed to its
 * final path, otherwise it is read whole into memory, given to the callback and deleted.
 */
#include "update/download/TempHandOver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform/sys/ReplaceFile.h"

namespace Base {

namespace {

sys::Result<std::vector<uint8_t>> ReadAll(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return sys::Fail("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before the stream is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return sys::Fail("cannot read " + path);
    return bytes;
}

}  // namespace

sys::Result<> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                           const WebDownloaderBase::DataCallback& callback) {
    std::error_code ec;
    if (!callback) return sys::RenameIntoPlace(tempPath, savePath, sys::Durability::Deferred);
    sys::Result<std::vector<uint8_t>> bytes = ReadAll(tempPath);
    // Returning here leaves the temporary file in place, as the callback has not seen its bytes.
    if (!bytes) return bytes.error();
    sys::Result<> handed;
    // An escaping exception would skip the removal below and the caller's SetFinish.
    try {
        callback(std::move(bytes).value(), savePath);
    } catch (const std::exception& e) {
        handed = sys::Fail(e.what());
    } catch (...) {
        handed = sys::Fail("the data callback failed for " + savePath);
    }
    // Also reached after a throw, so the next attempt fetches from the first byte. An error from
    // the removal itself is ignored.
    std::filesystem::remove(tempPath, ec);
    return handed;
}

}  // namespace Base
