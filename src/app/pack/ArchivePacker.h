#pragma once
// ArchivePacker: deterministic zip archives in memory, and the packed archive form of the script
// and data archives (zip, then the LZMA container, then RC4 with the default key).
//
// Deterministic: entries in ascending name order, every time stamp 1980-01-01 00:00 (the zip
// epoch), the same attributes for every file, deflate at one fixed level. The same entries give
// the same bytes on every run and machine with the same zlib.
#include <cstdint>
#include <functional>
#include <istream>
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
    // ZipToFile only, when set: gives the entry's data, asked for only while the archive is
    // written (one entry at a time); `bytes`, `sourceFile` and `cipherKey` are then unused.
    std::function<std::vector<uint8_t>()> data;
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
    // The zip library fills tables of its own, unguarded, when it opens its first archive; two
    // threads opening their first at once could see one half-filled and refuse the archive as
    // read-only. Called once before archives are made on several threads.
    static void StartZipLibrary();
    // What is left of the stream, whole; PackError naming `shownName` when it cannot be read.
    static std::vector<uint8_t> ReadWhole(std::istream& in, const std::string& shownName);

    static constexpr uint16_t kDosTime = 0;        // 00:00:00
    static constexpr uint16_t kDosDate = 0x0021;   // 1980-01-01
};
