#pragma once
// ZipLayout: what the zip reader does not report about an archive's records.
//
// The reader gives neither an entry's local header position nor, when it refuses an archive,
// which record it stumbled on. Both come from a walk of the central directory (zip64 aware):
// DataOffset finds where a stored entry's data starts, DirectoryFault names the record that makes
// an archive unreadable. Nothing is reported that lies outside the archive's bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class ZipLayout {
public:
    ZipLayout() = delete;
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
