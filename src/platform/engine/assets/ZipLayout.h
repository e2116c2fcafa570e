#pragma once
// ZipLayout: what the zip reader does not report about an archive's records.
//
// The reader gives neither an entry's local header position nor, when it refuses an archive,
// which record it stumbled on. Both come from a walk of the central directory (zip64 aware):
// DataOffset finds where a stored entry's data starts, DirectoryFault names the record that makes
// an archive unreadable. Nothing is reported that lies outside the archive's bytes. ReadDirectory
// hands over the whole directory for a reader that indexes archives itself: one pass, no local
// headers visited, and no time stamps converted, since nothing reads them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ZipLayout {
public:
    ZipLayout() = delete;
    // One record of the central directory as stored, its zip64 values resolved.
    struct DirectoryEntry {
        std::string name;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t localOffset = 0;
        // Fields the local header repeats, as raw bytes (version needed, flags, method, DOS time and
        // date, CRC and 32-bit sizes: 22 bytes), for a reader that checks the two agree.
        std::array<uint8_t, 22> repeated{};
    };
    // Every record, in directory order; nothing with *error saying why for a directory that
    // cannot be read: "its directory is damaged: ..." with the fault, or the zip reader's own
    // words for a file that is no archive at all.
    static std::optional<std::vector<DirectoryEntry>> ReadDirectory(const std::string& archivePath, std::string* error);
    static std::optional<std::vector<DirectoryEntry>> ReadDirectory(std::span<const uint8_t> archive, std::string* error);

    // dataSize: the entry's stored (compressed) size as the zip reader knows it. The data start
    // is only reported when the entry's data lies wholly inside the file.
    static std::optional<uint64_t> DataOffset(const std::string& archivePath, uint64_t index, std::string_view rawName,
                                              uint64_t dataSize, std::string* error = nullptr);
    // Why the archive's directory cannot be read, in words: a directory out of range, a damaged
    // record, or an entry whose size or offset is marked as 64-bit (0xFFFFFFFF) without the
    // 64-bit record that must then hold it. Nothing when the walk finds no fault.
    static std::optional<std::string> DirectoryFault(const std::string& archivePath);
    static std::optional<std::string> DirectoryFault(std::span<const uint8_t> archive);
    // The zip reader's refusal of an archive (readerCode: its error code), said so that it names
    // the fault: the reader's own text says "No such file" for an existing archive whose entry
    // lacks its 64-bit record.
    static std::string OpenFailure(const std::string& archivePath, int readerCode);
    static std::string OpenFailure(std::span<const uint8_t> archive, int readerCode);
};

}  // namespace engine
