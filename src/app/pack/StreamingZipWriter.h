#pragma once
// StreamingZipWriter: a zip archive written to a file entry by entry, in the order they are
// added, holding only the central directory in memory. Entries are stored or deflated (zlib,
// level 9) with the packer's fixed time stamp and attributes, in the same record layout the zip
// library gives them: the same entries give the same bytes. More than 65,535 entries or offsets
// past 4 GiB take the zip64 records; a single entry of 4 GiB or more is refused.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

class StreamingZipWriter {
public:
    // Creates (or truncates) the file; PackError when it cannot be.
    explicit StreamingZipWriter(std::string path);
    ~StreamingZipWriter();
    StreamingZipWriter(const StreamingZipWriter&) = delete;
    StreamingZipWriter& operator=(const StreamingZipWriter&) = delete;

    // PackError when the entry cannot be written.
    void Add(const std::string& name, std::span<const uint8_t> bytes, bool store);
    // Room for the central directory of `entries` entries whose names take `nameBytes` in all,
    // so that it is not copied as it grows.
    void Reserve(uint64_t entries, uint64_t nameBytes);
    // Writes the central directory and closes the file.
    void Finish();

private:
    void Write(const void* data, size_t length);

    std::string path_;
    std::FILE* file_ = nullptr;
    std::string central_;
    uint64_t offset_ = 0;
    uint64_t count_ = 0;
};
