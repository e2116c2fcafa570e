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
    // ZipToFile only, when not empty: the entry's data is this file's, read only while the
    // archive is written (one file at a time), and `bytes` is unused.
    std::string sourceFile;
    // When not empty: the data is RC4-enciphered with this key as it goes into the archive.
    std::vector<uint8_t> cipherKey;
    // When not empty: where sourceFile may still lie, before it is moved to sourceFile while the
    // archive is written (ManyFilesWriter).
    std::string stagedFile;
};

class ArchivePacker {
public:
    ArchivePacker() = delete;

    // Throws PackError when libzip refuses an entry (for example two entries of one name).
    static std::vector<uint8_t> Zip(std::vector<ZipEntry> entries);
    // The same archive, the same bytes, streamed to `path` (replaced) an entry at a time instead of
    // made in memory (StreamingZipWriter.h). `progress`, when given, is called with the fraction
    // of the entries written so far.
    static void ZipToFile(const std::string& path, std::vector<ZipEntry> entries,
                          void (*progress)(double fraction, void* context) = nullptr, void* context = nullptr);
    static std::vector<uint8_t> PackArchive(std::vector<ZipEntry> entries);

    static constexpr uint16_t kDosTime = 0;        // 00:00:00
    static constexpr uint16_t kDosDate = 0x0021;   // 1980-01-01
};
