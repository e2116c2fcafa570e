/*
 * Describes one download, with its two addresses, expected size and checksum and target path, and
 * prepares the target folder on construction.
 */
#include "base/DownloadFile.h"

#include <filesystem>
#include <system_error>

#include "log/Debugger.h"

namespace Base {

DownloadFile::DownloadFile(std::string url_, std::string url2_, std::string savePath_, int size_, uint32_t crc_,
                           bool uncompress_)
    : url(std::move(url_)),
      url2(std::move(url2_)),
      size(size_),
      savePath(std::move(savePath_)),
      uncompress(uncompress_),
      crc(crc_) {
    // Without a second address, url2 repeats the first, so it is empty only if both are.
    if (url2.empty()) url2 = url;
    const std::filesystem::path folder = std::filesystem::path(savePath).parent_path();
    // A bare file name such as "a.zip" has no parent folder to create.
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    std::filesystem::create_directories(folder, ec);
    // A failure is only logged; construction still completes.
    if (ec) Debugger::LogError("DownloadFile: cannot create folder " + folder.string() + ": " + ec.message());
}

void DownloadFile::SetBigDownloadParam(std::string url_, std::string url2_, int startpos_, int endpos_, bool bigfile_) {
    bigFileUrl = std::move(url_);
    bigFileUrl2 = std::move(url2_);
    startpos = startpos_;
    endpos = endpos_;
    bigfile = bigfile_;
}

}  // namespace Base
