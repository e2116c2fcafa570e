/*
 * Reads a zip archive's central directory straight from its bytes and turns each record into a
 * ZipLayout::DirectoryEntry, or gives a message saying why it cannot. Both public overloads wrap
 * their source in a File and pass it to ReadDirectoryOf. That calls WalkDirectory, which finds the
 * directory through FindDirectory, loads it whole and hands its records one by one to a callback.
 * If the walk fails or a record is refused, FaultOf walks the same File again to word the fault.
 * Local headers are not read here; only their offsets are checked against the archive's size.
 */
#include "platform/engine/assets/ZipLayout.h"
#include "platform/engine/assets/ZipFormat.h"
#include "platform/engine/core/PrintableText.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace zipformat;

// The little-endian readers assemble values byte by byte, so they work at unaligned addresses and
// on any host byte order: bytes 50 4b give 0x4b50. Callers must have checked that the bytes exist.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to uint32_t before its shift, since a high byte shifted by 24 as a signed
// int could overflow.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

// The archive's bytes, from a file or from memory.
class File {
public:
    explicit File(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = static_cast<uint64_t>(in_.tellg());
        }
        ok_ = static_cast<bool>(in_);
    }
    // Only a view is kept, so the caller's bytes must outlive this File.
    explicit File(std::span<const uint8_t> bytes) : bytes_(bytes), size_(bytes.size()), ok_(true), inMemory_(true) {}
    bool ok() const { return ok_; }
    uint64_t size() const { return size_; }
    // Replaces `out` with exactly `length` bytes from `offset`, or returns false; a partial read
    // counts as failure.
    bool Read(uint64_t offset, size_t length, std::vector<uint8_t>& out) {
        // Comparing with size_ - offset avoids computing offset + length, which could wrap round
        // for a huge offset taken from the archive.
        if (offset > size_ || length > size_ - offset) return false;
        if (inMemory_) {
            out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
            return true;
        }
        out.resize(length);
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
        return static_cast<size_t>(in_.gcount()) == length;
    }

private:
    std::ifstream in_;
    std::span<const uint8_t> bytes_;
    uint64_t size_ = 0;
    bool ok_ = false;
    bool inMemory_ = false;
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

// Fills `dir` from the end record, or from its zip64 counterpart, and guarantees on success that
// the directory's byte range lies inside the file.
bool FindDirectory(File& file, Directory& dir, std::string* error) {
    // The end record is 22 bytes plus a comment of at most 65535, so it must begin within the last
    // 65557 bytes.
    const uint64_t tailSize = std::min<uint64_t>(file.size(), kEndSize + 0xFFFF);
    std::vector<uint8_t> tail;
    if (tailSize < kEndSize || !file.Read(file.size() - tailSize, static_cast<size_t>(tailSize), tail)) {
        return Fail(error, "no end of central directory");
    }
    // The last end record whose comment reaches exactly to the end of the file.
    size_t at = tail.size() - kEndSize + 1;
    bool found = false;
    // The test decrements before the body runs, so the scan goes from the last possible position
    // down to 0. A 22-byte file starts with `at` as 1 and looks at position 0 only.
    while (at-- > 0) {
        // The signature may also occur by chance inside the comment, so the comment length must
        // fit too: with a 5-byte comment the record has to start 27 bytes before the end.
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
    // One saturated value is enough to switch over, and then all three are taken from the zip64
    // record.
    if (dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF) {
        std::vector<uint8_t> record;
        // The locator is the 20 bytes directly before the end record.
        if (endOffset < 20 || !file.Read(endOffset - 20, 20, record) || Le32(record.data()) != kZip64LocatorSignature) {
            return Fail(error, "zip64 locator missing");
        }
        // The position is taken out of `record` before Read refills that same vector with the
        // zip64 end record.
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

// One record of the central directory, as the walk hands it over.
struct Record {
    uint64_t index = 0;
    const uint8_t* central = nullptr;  // the fixed part, kCentralSize bytes
    std::string_view name;
    const uint8_t* extra = nullptr;
    size_t extraLength = 0;
};

// The zip64 extra field's payload, or null when the record has none (or a truncated one).
const uint8_t* Zip64Field(const Record& r, size_t& length) {
    // Each extra field is a 2-byte id, a 2-byte size and then the payload, so a field with 28
    // payload bytes moves `at` on by 32.
    for (size_t at = 0; at + 4 <= r.extraLength;) {
        const uint16_t id = Le16(r.extra + at);
        const uint16_t size = Le16(r.extra + at + 2);
        if (at + 4 + size > r.extraLength) return nullptr;
        if (id == 0x0001) {
            length = size;
            return r.extra + at + 4;
        }
        at += 4 + size;
    }
    return nullptr;
}

// The zip64 field holds, in this order, each value whose 32-bit slot is saturated: the size,
// the compressed size, the local header offset. How many bytes it must have for this record.
size_t Zip64Needed(const Record& r) {
    // The slots are size (24), compressed size (20) and local offset (42), at 8 bytes for each
    // saturated one, so the result is 0, 8, 16 or 24.
    size_t needed = 0;
    for (const size_t slot : {size_t{24}, size_t{20}, size_t{42}}) needed += Le32(r.central + slot) == 0xFFFFFFFF ? 8 : 0;
    return needed;
}

// The local header offset of a record, taking it from the zip64 field if needed.
bool LocalOffset(const Record& r, uint64_t& offset) {
    offset = Le32(r.central + 42);
    if (offset != 0xFFFFFFFF) return true;
    size_t length = 0;
    const uint8_t* field = Zip64Field(r, length);
    const size_t needed = Zip64Needed(r);
    if (field == nullptr || length < needed) return false;
    // The offset comes last among the values present. With size and offset saturated, `needed` is
    // 16 and the offset is read from byte 8.
    offset = Le64(field + needed - 8);
    return true;
}

// Hands every record to `visit` in directory order until it returns false. False with *error
// for a directory that cannot be walked. *records: how many the directory declares, at most as
// many as its bytes can hold.
template <typename Visit>
bool WalkDirectory(File& file, std::string* error, Visit&& visit, size_t* records = nullptr) {
    Directory dir;
    if (!FindDirectory(file, dir, error)) return false;
    std::vector<uint8_t> central;
    if (!file.Read(dir.offset, static_cast<size_t>(dir.size), central)) return Fail(error, "central directory unreadable");
    // Set before the first visit so that a visitor can size its storage. The cap keeps a false
    // count from causing a huge allocation: 5000 declared entries in a 460-byte directory give 10.
    if (records) *records = static_cast<size_t>(std::min<uint64_t>(dir.entries, central.size() / kCentralSize));
    size_t at = 0;
    for (uint64_t i = 0; i < dir.entries; ++i) {
        if (at + kCentralSize > central.size() || Le32(&central[at]) != kCentralSignature) {
            return Fail(error, "central directory damaged");
        }
        const size_t nameLength = Le16(&central[at + 28]);
        const size_t extraLength = Le16(&central[at + 30]);
        const size_t commentLength = Le16(&central[at + 32]);
        const size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > central.size()) return Fail(error, "central directory damaged");
        // The record points into `central`, so visitors must copy whatever they keep beyond the
        // call.
        const Record record{i, &central[at],
                            std::string_view(reinterpret_cast<const char*>(&central[at + kCentralSize]), nameLength),
                            &central[at + kCentralSize + nameLength], extraLength};
        // A visitor that stops early still yields true; it has to note its own reason, as the
        // callers do with `bad` and `fault`.
        if (!visit(record)) return true;
        at = next;
    }
    return true;
}

// A name from outside, for a message.
std::string Printable(std::string_view text) { return engine::PrintableText(text, 120); }

// Returns the first fault found in directory order, or nullopt when this walk finds none. Its
// checks mirror the refusals in ReadDirectoryOf, so the two should change together.
std::optional<std::string> FaultOf(File& file) {
    if (!file.ok()) return "the archive cannot be opened";
    std::optional<std::string> fault;
    std::string error;
    const bool walked = WalkDirectory(file, &error, [&](const Record& r) {
        const std::string entry = "entry '" + Printable(r.name) + "'";
        size_t length = 0;
        const uint8_t* field = Zip64Field(r, length);
        const size_t needed = Zip64Needed(r);
        if (needed > 0 && (field == nullptr || length < needed)) {
            // Names the first saturated value in the order the zip64 field stores them.
            const char* what = Le32(r.central + 24) == 0xFFFFFFFF   ? "size"
                               : Le32(r.central + 20) == 0xFFFFFFFF ? "compressed size"
                                                                    : "data offset";
            fault = entry + " gives its " + what +
                    " as 4294967295, the mark of a 64-bit value, without the 64-bit record that must then hold it";
            return false;
        }
        uint64_t local = 0;
        // LocalOffset cannot fail here, because a missing or short zip64 field has already ended
        // the walk above.
        if (LocalOffset(r, local) && (local > file.size() || file.size() - local < kLocalSize)) {
            fault = entry + " places its data at byte " + std::to_string(local) + ", past the end of the archive (" +
                    std::to_string(file.size()) + " bytes)";
            return false;
        }
        return true;
    });
    if (!walked) return error;
    return fault;
}

// The text is copied before zip_error_fini, which releases the string that zip_error_strerror
// returned.
std::string ReaderText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Returns all entries or none: one bad record discards the whole list. `error` must not be null.
std::optional<std::vector<ZipLayout::DirectoryEntry>> ReadDirectoryOf(File& file, std::string* error) {
    if (!file.ok()) {
        *error = "the archive cannot be opened";
        return std::nullopt;
    }
    std::vector<ZipLayout::DirectoryEntry> entries;
    std::string walkError;
    bool bad = false;
    size_t declared = 0;
    const bool walked = WalkDirectory(file, &walkError, [&](const Record& r) {
        // The reservation waits for the first record because WalkDirectory sets `declared` only
        // once it has loaded the directory.
        if (entries.empty()) entries.reserve(declared);
        ZipLayout::DirectoryEntry e;
        e.name = std::string(r.name);
        e.flags = Le16(r.central + 8);
        e.method = Le16(r.central + 10);
        e.crc = Le32(r.central + 16);
        e.compressedSize = Le32(r.central + 20);
        e.size = Le32(r.central + 24);
        e.localOffset = Le32(r.central + 42);
        // These 22 bytes run from offset 6 up to the name length at 28. They are copied raw, so
        // saturated sizes stay saturated here even when the fields above are replaced below.
        std::memcpy(e.repeated.data(), r.central + 6, e.repeated.size());
        // The zip64 field holds the saturated values in this order: size, compressed size, offset.
        const size_t needed = Zip64Needed(r);
        if (needed > 0) {
            size_t length = 0;
            const uint8_t* field = Zip64Field(r, length);
            if (field == nullptr || length < needed) {
                bad = true;
                return false;
            }
            size_t at = 0;
            // Unsaturated values take no room in the field and do not advance `at`. If only
            // compressed size and offset are saturated, they come from bytes 0 and 8.
            for (uint64_t* value : {&e.size, &e.compressedSize, &e.localOffset}) {
                if (*value != 0xFFFFFFFF) continue;
                *value = Le64(field + at);
                at += 8;
            }
        }
        // A full fixed-size local header must fit between the offset and the end of the archive.
        if (e.localOffset > file.size() || file.size() - e.localOffset < kLocalSize) {
            bad = true;
            return false;
        }
        entries.push_back(std::move(e));
        return true;
    }, &declared);
    if (walked && !bad) return entries;
    // The comparison below relies on the exact text FindDirectory passes to Fail, so both must be
    // changed together. If FaultOf finds nothing to name, libzip's general inconsistency message
    // is used.
    if (std::optional<std::string> fault = FaultOf(file)) {
        *error = walkError == "no end of central directory" ? ReaderText(ZIP_ER_NOZIP) : "its directory is damaged: " + *fault;
    } else {
        *error = ReaderText(ZIP_ER_INCONS);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<ZipLayout::DirectoryEntry>> ZipLayout::ReadDirectory(const std::string& archivePath,
                                                                                std::string* error) {
    File file(archivePath);
    return ReadDirectoryOf(file, error);
}

// The span needs to stay valid only during this call, since names and header bytes are copied into
// the entries.
std::optional<std::vector<ZipLayout::DirectoryEntry>> ZipLayout::ReadDirectory(std::span<const uint8_t> archive,
                                                                                std::string* error) {
    File file(archive);
    return ReadDirectoryOf(file, error);
}

}  // namespace engine
