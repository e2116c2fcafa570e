#include "resources/ZipLayout.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace Base {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

class File {
public:
    explicit File(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<uint64_t>(in_.tellg());
        }
    }
    bool ok() const { return static_cast<bool>(in_); }
    uint64_t size() const { return size_; }
    bool Read(uint64_t offset, size_t length, std::vector<uint8_t>& out) {
        if (offset > size_ || length > size_ - offset) return false;
        out.resize(length);
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
        return static_cast<size_t>(in_.gcount()) == length;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

struct Directory {
    uint64_t entries = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

bool FindDirectory(File& file, Directory& dir, std::string* error) {
    const uint64_t tailSize = std::min<uint64_t>(file.size(), kEndSize + 0xFFFF);
    std::vector<uint8_t> tail;
    if (tailSize < kEndSize || !file.Read(file.size() - tailSize, static_cast<size_t>(tailSize), tail)) {
        return Fail(error, "no end of central directory");
    }
    // The last end record whose comment reaches exactly to the end of the file.
    size_t at = tail.size() - kEndSize + 1;
    bool found = false;
    while (at-- > 0) {
        if (Le32(&tail[at]) == kEndSignature && at + kEndSize + Le16(&tail[at + 20]) == tail.size()) {
            found = true;
            break;
        }
    }
    if (!found) return Fail(error, "no end of central directory");
    const uint64_t endOffset = file.size() - tailSize + at;
    dir.entries = Le16(&tail[at + 10]);
    dir.size = Le32(&tail[at + 12]);
    dir.offset = Le32(&tail[at + 16]);
    if (dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF) {
        std::vector<uint8_t> record;
        if (endOffset < 20 || !file.Read(endOffset - 20, 20, record) || Le32(record.data()) != kZip64LocatorSignature) {
            return Fail(error, "zip64 locator missing");
        }
        if (!file.Read(Le64(&record[8]), 56, record) || Le32(record.data()) != kZip64EndSignature) {
            return Fail(error, "zip64 end of central directory missing");
        }
        dir.entries = Le64(&record[32]);
        dir.size = Le64(&record[40]);
        dir.offset = Le64(&record[48]);
    }
    if (dir.offset > file.size() || dir.size > file.size() - dir.offset) return Fail(error, "central directory out of range");
    return true;
}

// The local header offset of a central record, taking it from the zip64 extra field if needed.
bool LocalOffset(const uint8_t* central, const uint8_t* extra, size_t extraLength, uint64_t& offset) {
    offset = Le32(central + 42);
    if (offset != 0xFFFFFFFF) return true;
    for (size_t at = 0; at + 4 <= extraLength;) {
        const uint16_t id = Le16(extra + at);
        const uint16_t length = Le16(extra + at + 2);
        if (at + 4 + length > extraLength) break;
        if (id == 0x0001) {
            size_t field = at + 4;
            // Present in this order, each only when its 32-bit slot is saturated.
            if (Le32(central + 24) == 0xFFFFFFFF) field += 8;
            if (Le32(central + 20) == 0xFFFFFFFF) field += 8;
            if (field + 8 > at + 4 + length) return false;
            offset = Le64(extra + field);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

}  // namespace

std::optional<uint64_t> ZipLayout::DataOffset(const std::string& archivePath, uint64_t index, std::string_view rawName,
                                              uint64_t dataSize, std::string* error) {
    File file(archivePath);
    if (!file.ok()) {
        Fail(error, "archive cannot be opened");
        return std::nullopt;
    }
    Directory dir;
    if (!FindDirectory(file, dir, error)) return std::nullopt;
    if (index >= dir.entries) {
        Fail(error, "entry index beyond the central directory");
        return std::nullopt;
    }
    std::vector<uint8_t> central;
    if (!file.Read(dir.offset, static_cast<size_t>(dir.size), central)) {
        Fail(error, "central directory unreadable");
        return std::nullopt;
    }
    size_t at = 0;
    for (uint64_t i = 0;; ++i) {
        if (at + kCentralSize > central.size() || Le32(&central[at]) != kCentralSignature) {
            Fail(error, "central directory damaged");
            return std::nullopt;
        }
        const size_t nameLength = Le16(&central[at + 28]);
        const size_t extraLength = Le16(&central[at + 30]);
        const size_t commentLength = Le16(&central[at + 32]);
        const size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > central.size()) {
            Fail(error, "central directory damaged");
            return std::nullopt;
        }
        if (i < index) {
            at = next;
            continue;
        }
        const std::string_view name(reinterpret_cast<const char*>(&central[at + kCentralSize]), nameLength);
        if (name != rawName) {
            Fail(error, "central directory does not match the archive index");
            return std::nullopt;
        }
        uint64_t local = 0;
        if (!LocalOffset(&central[at], &central[at + kCentralSize + nameLength], extraLength, local)) {
            Fail(error, "zip64 local header offset missing");
            return std::nullopt;
        }
        std::vector<uint8_t> header;
        if (!file.Read(local, kLocalSize, header) || Le32(header.data()) != kLocalSignature) {
            Fail(error, "local header missing");
            return std::nullopt;
        }
        const uint64_t data = local + kLocalSize + Le16(&header[26]) + Le16(&header[28]);
        if (data > file.size() || dataSize > file.size() - data) {
            Fail(error, "entry data out of range");
            return std::nullopt;
        }
        return data;
    }
}

}  // namespace Base
