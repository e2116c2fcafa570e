#pragma once
// DownloadFile: one file to fetch, where it goes and how it is checked.
//
// A plain record: built on one thread and handed to the download workers, which only read it.
// Sizes are KiB; startpos/endpos are byte offsets inside the combined file (endpos exclusive).
#include <cstdint>
#include <string>

namespace Base {

class DownloadFile {
public:
    DownloadFile() = default;
    // url2 falls back to url when empty. Creates the folder of savePath (and its parents) when it
    // does not exist; a folder that cannot be created is logged and the record still made, so the
    // download itself reports the failure.
    DownloadFile(std::string url, std::string url2, std::string savePath, int size, uint32_t crc,
                 bool uncompress = false);

    // Stored as given: no fallback of url2 to url here.
    void SetBigDownloadParam(std::string url, std::string url2, int startpos, int endpos, bool bigfile);

    std::string url;
    std::string url2;
    int size = 0;
    std::string savePath;
    bool uncompress = false;  // the server file is an LZMA container to decompress into savePath
    uint32_t crc = 0;         // 0: not compared
    std::string bigFileUrl;
    std::string bigFileUrl2;
    int startpos = 0;
    int endpos = 0;
    bool bigfile = false;
};

}  // namespace Base
