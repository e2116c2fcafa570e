/*
 * Turns a finished temporary file into its final form, either by a rename or by loading it whole
 * into memory for the callback; errors come back as text, not exceptions.
 */
#include "update/TempHandOver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

namespace Base {

namespace {

std::optional<std::string> ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "cannot open " + path + ": " + std::strerror(errno);
    std::optional<std::string> failure;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it needs the file still open.
    if (std::ferror(file)) failure = "cannot read " + path;
    std::fclose(file);
    return failure;
}

}  // namespace

std::optional<std::string> HandOverTemp(const std::string& tempPath, const std::string& savePath,
                                        const WebDownloaderBase::DataCallback& callback) {
    std::error_code ec;
    if (!callback) {
        std::filesystem::rename(tempPath, savePath, ec);
        if (ec) return "cannot move " + tempPath + " to " + savePath + ": " + ec.message();
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    // Returns before the removal below, so a file that can't be read stays on disk.
    if (auto failure = ReadAll(tempPath, bytes)) return failure;
    std::optional<std::string> failure;
    try {
        callback(std::move(bytes), savePath);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the data callback failed for " + savePath;
    }
    // Reached after a failed callback too; a removal error left in ec doesn't change the result.
    std::filesystem::remove(tempPath, ec);
    return failure;
}

}  // namespace Base
