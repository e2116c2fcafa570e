#pragma once
// ZipLayout: where an entry's data starts inside a zip file.
//
// The zip reader does not report an entry's local header position, so this walks the central
// directory (zip64 aware) to the entry with the given index, checks that its raw name matches,
// and reads the local header that the directory points to. The data start is only reported when
// the entry's data lies wholly inside the file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Base {

class ZipLayout {
public:
    ZipLayout() = delete;
    // dataSize: the entry's stored (compressed) size as the zip reader knows it.
    static std::optional<uint64_t> DataOffset(const std::string& archivePath, uint64_t index, std::string_view rawName,
                                              uint64_t dataSize, std::string* error = nullptr);
};

}  // namespace Base
