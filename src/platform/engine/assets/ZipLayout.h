#pragma once
// ZipLayout: an archive's central directory, walked once (zip64 aware) for a reader that
// indexes archives itself: no local headers visited and no time stamps converted, since nothing
// reads them. When the directory cannot be read, the record that makes it unreadable is named.
// Nothing is reported that lies outside the archive's bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
};

}  // namespace engine
