/*
 * Writes a zip front to back without seeking. Add works out the CRC and sizes first, so the local
 * header goes out complete ahead of the data, and it collects the matching directory record in
 * memory. Finish appends that directory and the end records, then closes the file. offset_ counts
 * the bytes written and supplies the offsets both need. Finish must be the last call; without it
 * the destructor closes a file that has no directory.
 */
#include "app/pack/StreamingZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/pack/ArchivePacker.h"
#include "app/pack/PackError.h"
#include "platform/engine/assets/ZipFormat.h"

namespace {

using namespace engine::zipformat;
constexpr uint16_t kMadeBy = 0x033f;             // Unix, zip format version 6.3
// The version needed to extract, times ten: 10 means 1.0 and 45 means 4.5.
constexpr uint16_t kNeededStored = 10;
constexpr uint16_t kNeededDeflated = 20;
constexpr uint16_t kNeededZip64 = 45;
constexpr uint16_t kMaximumCompression = 0x0002;  // general-purpose bits for deflate level 9
constexpr uint16_t kUtf8Name = 0x0800;
// The high half holds the Unix mode, a regular file with rw-r--r--; readers take it as such
// because kMadeBy names Unix.
constexpr uint32_t kFileAttributes = 0100644u << 16;
// All ones in a 32-bit field sends the reader to the zip64 value instead.
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;

// Zip fields are little-endian whatever the host: 0x1234 is appended as 0x34, 0x12.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

bool IsAscii(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Raw deflate at level 9, as the zip library makes it.
std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes, const std::string& name) {
    z_stream z{};
    // Negative window bits leave out zlib's own header and checksum; the zip entry carries its CRC
    // itself.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw PackError("zip: entry \"" + name + "\": cannot start deflating");
    }
    // The bound holds for the settings just given, so a single deflate call with Z_FINISH has room
    // to end the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    // The cast keeps the value because Add refuses sizes from 0xFFFFFFFF on.
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Released before the status is tested, so the throw below does not leak zlib's state.
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw PackError("zip: entry \"" + name + "\": cannot be deflated");
    return out;
}

}  // namespace

StreamingZipWriter::StreamingZipWriter(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) throw PackError(path_ + ": cannot be written: " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

StreamingZipWriter::~StreamingZipWriter() {
    if (file_) std::fclose(file_);
}

void StreamingZipWriter::Write(const void* data, size_t length) {
    // An empty entry may come with a null pointer, so nothing is passed to fwrite for it.
    if (length > 0 && std::fwrite(data, 1, length, file_) != length) {
        throw PackError(path_ + ": cannot be written: " + std::strerror(errno));
    }
    offset_ += length;
}

void StreamingZipWriter::Add(const std::string& name, std::span<const uint8_t> bytes, bool store) {
    // 0xFFFFFFFF itself is refused since it is the zip64 mark; entry sizes therefore never need
    // zip64, only offsets do. The name's length field has 16 bits.
    if (bytes.size() >= kSaturated32 || name.size() > 0xFFFF) {
        throw PackError("zip: entry \"" + name + "\" is too large for the package");
    }
    std::vector<uint8_t> deflated;
    if (!store) deflated = Deflate(bytes, name);
    const std::span<const uint8_t> data = store ? bytes : std::span<const uint8_t>(deflated);
    // Taken over the plain bytes, also for a deflated entry, as the format requires.
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
    const uint16_t flags = static_cast<uint16_t>((store ? 0 : kMaximumCompression) | (IsAscii(name) ? 0 : kUtf8Name));
    const uint16_t needed = store ? kNeededStored : kNeededDeflated;

    // What the local header and the directory record share, from "version needed" on.
    std::string common;
    Put16(common, needed);
    Put16(common, flags);
    Put16(common, store ? 0 : 8);
    Put16(common, ArchivePacker::kDosTime);
    Put16(common, ArchivePacker::kDosDate);
    Put32(common, crc);
    Put32(common, static_cast<uint32_t>(data.size()));
    Put32(common, static_cast<uint32_t>(bytes.size()));
    Put16(common, static_cast<uint16_t>(name.size()));

    // Kept before the writes below move offset_ on.
    const uint64_t localOffset = offset_;
    std::string local;
    Put32(local, kLocalSignature);
    local += common;
    Put16(local, 0);  // extra field
    local += name;
    Write(local.data(), local.size());
    Write(data.data(), data.size());

    // An offset of 0xFFFFFFFE still fits the 32-bit field; 0xFFFFFFFF does not, as it is the mark.
    const bool far = localOffset >= kSaturated32;
    Put32(central_, kCentralSignature);
    Put16(central_, kMadeBy);
    // "Version needed" is the first two bytes of common. The local header is already written and
    // keeps 10 or 20.
    if (far) common[0] = static_cast<char>(kNeededZip64), common[1] = 0;
    central_ += common;
    // 12 bytes are a 2-byte id, a 2-byte length and the 8-byte offset.
    Put16(central_, far ? 12 : 0);  // extra field: the zip64 offset
    Put16(central_, 0);             // comment
    Put16(central_, 0);             // disk
    Put16(central_, 0);             // internal attributes
    Put32(central_, kFileAttributes);
    Put32(central_, far ? kSaturated32 : static_cast<uint32_t>(localOffset));
    central_ += name;
    if (far) {
        // The extra field must follow the name. It holds the offset alone, since only saturated
        // fields are listed in it.
        Put16(central_, 0x0001);
        Put16(central_, 8);
        Put64(central_, localOffset);
    }
    ++count_;
}

void StreamingZipWriter::Reserve(uint64_t entries, uint64_t nameBytes) {
    constexpr uint64_t kRecordBytes = kCentralSize + 12;  // the fixed part, and a zip64 offset at most
    central_.reserve(static_cast<size_t>(entries * kRecordBytes + nameBytes));
}

void StreamingZipWriter::Finish() {
    const uint64_t directoryOffset = offset_;
    const uint64_t directorySize = central_.size();
    Write(central_.data(), central_.size());
    // Swapping gives the memory back, which clear() need not do; the size was taken above.
    std::string().swap(central_);
    // The limits themselves count as too large: 65,534 entries do without zip64, 65,535 need it.
    const bool zip64 = count_ >= 0xFFFF || directoryOffset >= kSaturated32 || directorySize >= kSaturated32;
    std::string end;
    if (zip64) {
        const uint64_t zip64End = offset_;
        Put32(end, kZip64EndSignature);
        // Two versions (4), two disk numbers (8) and four 64-bit values (32) make 44.
        Put64(end, 44);  // the record's size after this field
        Put16(end, kNeededZip64);
        Put16(end, kNeededZip64);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count_);
        Put64(end, count_);
        Put64(end, directorySize);
        Put64(end, directoryOffset);
        // The locator stands right before the end record, so a reader coming from the file's end
        // finds the zip64 record through it.
        Put32(end, kZip64LocatorSignature);
        Put32(end, 0);
        Put64(end, zip64End);
        Put32(end, 1);
    }
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    // Each field saturates on its own: 70,000 entries give 0xFFFF here, while a small directory
    // size stays exact.
    Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count_, 0xFFFF)));
    Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count_, 0xFFFF)));
    Put32(end, static_cast<uint32_t>(std::min<uint64_t>(directorySize, kSaturated32)));
    Put32(end, static_cast<uint32_t>(std::min<uint64_t>(directoryOffset, kSaturated32)));
    Put16(end, 0);  // comment
    Write(end.data(), end.size());
    // Cleared first so that the destructor does not close the file again after a throw. fclose
    // flushes the 1 MiB buffer, so a full disk may show only here.
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw PackError(path_ + ": cannot be written: " + std::strerror(errno));
}
