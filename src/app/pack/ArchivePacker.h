#pragma once
// ArchivePacker: deterministic zip archives in memory, and the packed archive form of the script
// and data archives (zip, then the LZMA container, then RC4 with the default key).
//
// Deterministic: entries in ascending name order, every time stamp 1980-01-01 00:00 (the zip
// epoch), the same attributes for every file, deflate at one fixed level. The same entries give
// the same bytes on every run and machine with the same zlib.
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool store = false;  // kept uncompressed, so that its data can be read in place
};

class ArchivePacker {
public:
    ArchivePacker() = delete;

    // Throws PackError when libzip refuses an entry (for example two entries of one name).
    static std::vector<uint8_t> Zip(std::vector<ZipEntry> entries);
    static std::vector<uint8_t> PackArchive(std::vector<ZipEntry> entries);

    static constexpr uint16_t kDosTime = 0;        // 00:00:00
    static constexpr uint16_t kDosDate = 0x0021;   // 1980-01-01
};
