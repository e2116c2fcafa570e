#pragma once
// PackedArchive: the script or data archive, decoded whole into memory and kept open.
//
// Layers, outermost first: RC4 over the whole file with the default key, the LZMA container,
// a zip archive. Each layer is checked, and a failure names its layer: a file enciphered with
// another key fails as an LZMA container, a forged decompressed length is refused before any
// allocation (LzmaContainer's bound), a damaged zip fails to open or fails its checksum on read.
//
// Entries are reached by index only; nothing read from the archive ever names a file outside it.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Lua {

class PackedArchive {
public:
    struct Entry {
        std::string name;  // as stored
        uint64_t index = 0;
        uint64_t size = 0;  // as the directory claims
    };

    // Takes the packed file's bytes (deciphered in place). Null with *error otherwise.
    static std::unique_ptr<PackedArchive> Open(std::vector<uint8_t> packed, std::string* error);
    ~PackedArchive();
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;

    // Files only (no folder entries), in ascending index order.
    const std::vector<Entry>& files() const { return files_; }
    // The file with this archive index; null for a folder or an index out of range.
    const Entry* FileAt(uint64_t index) const;

    // The entry's whole content. The buffer grows with the bytes actually inflated, so a forged
    // size in the directory costs no more than the data behind it. False with *error for a short
    // read, a bad checksum or more than maxSize bytes.
    bool Read(const Entry& entry, std::vector<uint8_t>& out, std::string* error, uint64_t maxSize) const;

private:
    struct Handle;
    explicit PackedArchive(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
    std::vector<Entry> files_;
};

}  // namespace Zorv::Lua
