/*
 * Reads zip archives from a file or from memory, reads files and archive entries through one kind
 * of path, and writes archives whose bytes depend on the entries and not on the clock. Opening
 * takes the directory records from ZipLayout, and Index turns them into entries with a
 * case-insensitive lookup. Read then checks an entry's local header, unpacks its data and compares
 * size and CRC. Path reads go through Locate and a small cache of open archives guarded by one
 * mutex, while each shared archive has its own lock for lookups and reads.
 */
#include "platform/engine/assets/ZipArchive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/engine/assets/ZipFormat.h"
#include "platform/engine/assets/ZipLayout.h"
#include "platform/engine/core/Console.h"

#include <sys/stat.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// A hash of an entry name, eight bytes at a time.
uint64_t NameHash(std::string_view name) {
    // The length goes into the start value, so names that differ only by zero bytes at the end,
    // which the padded tail below would make equal, start from different values.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, name.data() + at, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        // A multiplication carries differences upwards only; the shift brings high bits back down
        // to the low ones.
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    // The last 0 to 7 bytes, padded with zeros. A name of 19 bytes gives two full words and a tail
    // of 3 bytes.
    if (at < name.size()) std::memcpy(&tail, name.data() + at, name.size() - at);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

// ASCII letters only, whatever the process locale: a name's folded form never depends on it.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Copies the text into a string, because the original belongs to `err` and may go when that is
// released.
std::string ErrorText(zip_error_t* err) {
    const char* text = zip_error_strerror(err);
    return text ? text : "unknown zip error";
}

bool IsRegularFile(const std::string& path) {
    // The error_code form makes a failed lookup read as false instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Where a path points: a plain file, or an entry in an archive file; `stamp` is the file's.
struct Location {
    std::string file;
    std::string entry;  // empty: the file itself
    bool found = false;
    struct stat stamp {};
};

// stat follows symbolic links, so a link to a regular file counts as one. `st` is meaningful only
// when this returns true.
bool StatRegularFile(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tries three readings of a path in turn: "archive!entry", a plain file, and an archive file used
// like a folder. `found` says that the file exists, not that the archive holds the entry. A path
// such as "pack.zip!" leaves the entry empty and so means the archive file itself.
Location Locate(const std::string& path) {
    Location at;
    // The package form first: "archive!entry".
    for (size_t bang = path.find('!'); bang != std::string::npos; bang = path.find('!', bang + 1)) {
        at.file = path.substr(0, bang);
        // A '!' may be part of a folder or file name, so a prefix that is no regular file just
        // moves the search to the next '!'.
        if (!StatRegularFile(at.file, at.stamp)) continue;
        at.entry = path.substr(bang + 1);
        while (!at.entry.empty() && at.entry.front() == '/') at.entry.erase(0, 1);
        at.found = true;
        return at;
    }
    if (StatRegularFile(path, at.stamp)) {
        at.file = path;
        // The loop above may have left its last failed prefix in `at`; both fields are set again
        // here.
        at.entry.clear();
        at.found = true;
        return at;
    }
    // The expansion form: a leading part of the path is the archive file.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // For "/data/pack.zip/ui/a.png" the prefix "/data" is a folder and is passed over;
        // "/data/pack.zip" is a regular file, which leaves "ui/a.png" as the entry. The search
        // starts at position 1 to step over the root slash.
        at.file = path.substr(0, slash);
        if (!StatRegularFile(at.file, at.stamp)) continue;
        at.entry = path.substr(slash + 1);
        at.found = true;
        return at;
    }
    return {};
}

// Exactly `length` bytes at `offset` of an open file, or false.
bool ReadFully(int fd, uint64_t offset, size_t length, uint8_t* out) {
    size_t done = 0;
    while (done < length) {
        // pread takes its own offset and leaves the file position alone, so reads on one
        // descriptor do not disturb each other. It may return fewer bytes than asked, hence the
        // loop.
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file came before `length` bytes were read, which counts as a
        // failure.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads from `offset` to the end of the file. `maxSize` limits that part and not the whole file:
// 100 bytes with an offset of 40 pass a limit of 60. An offset equal to the size gives an empty
// result and succeeds.
bool ReadPlainFile(const std::string& path, uint64_t offset, uint64_t maxSize, std::vector<uint8_t>& out,
                   std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    // Closes the descriptor on each of the returns below.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (offset > size) {
        *error = "offset " + std::to_string(offset) + " lies past the end of '" + path + "'";
        return false;
    }
    const uint64_t length = size - offset;
    if (length > maxSize) {
        *error = "'" + path + "' is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    out.resize(static_cast<size_t>(length));
    if (!ReadFully(fd, offset, out.size(), out.data())) {
        *error = "short read from '" + path + "'";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

// The archive's bytes: an open file read with pread, or a buffer of its own.
struct ZipArchive::Handle {
    // A descriptor of 0 or more marks a file archive and -1 a memory archive; size, InPlace and
    // ReadAt choose by it.
    int fd = -1;
    uint64_t fileSize = 0;
    std::vector<uint8_t> bytes;  // backs an archive opened from memory
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
    uint64_t size() const { return fd >= 0 ? fileSize : bytes.size(); }
    // The bytes at `offset` in place, for an archive in memory; null for a file.
    const uint8_t* InPlace(uint64_t offset) const { return fd < 0 && offset <= bytes.size() ? bytes.data() + offset : nullptr; }
    // Exactly `length` bytes at `offset`, or false.
    bool ReadAt(uint64_t offset, size_t length, uint8_t* out) const {
        // Compared by subtraction, since offset + length could wrap around for offsets taken from
        // a damaged archive.
        if (offset > size() || length > size() - offset) return false;
        if (fd < 0) {
            std::memcpy(out, bytes.data() + offset, length);
            return true;
        }
        return ReadFully(fd, offset, length, out);
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ZipArchive::~ZipArchive() = default;

// From open onwards the handle owns the descriptor, so the early returns close it as the handle is
// destroyed. `error` must not be null, because failures write to it without a test.
std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path, std::string* error) {
    if (!IsRegularFile(path)) {
        *error = "cannot open archive '" + path + "': no such file";
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (handle->fd < 0 || ::fstat(handle->fd, &st) != 0) {
        *error = "cannot open archive '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    handle->fileSize = static_cast<uint64_t>(st.st_size);
    std::string why;
    std::optional<std::vector<ZipLayout::DirectoryEntry>> records = ZipLayout::ReadDirectory(path, &why);
    if (!records) {
        *error = "cannot open archive '" + path + "': " + why;
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(handle)));
    archive->Index(std::move(*records));
    return archive;
}

// Takes over the buffer. The handle holds it as long as the archive exists, so ReadData can
// inflate straight from these bytes.
std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
    auto handle = std::make_unique<Handle>();
    handle->bytes = std::move(bytes);
    std::string why;
    std::optional<std::vector<ZipLayout::DirectoryEntry>> records = ZipLayout::ReadDirectory(handle->bytes, &why);
    if (!records) {
        *error = "not a readable archive: " + why;
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(handle)));
    archive->Index(std::move(*records));
    return archive;
}

// Accepts relative names with '/' between non-empty parts, none of them "." or "..". A name that
// passes cannot climb out of a folder it is appended to.
bool ZipArchive::IsSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    size_t start = 0;
    // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2,
    // finds an empty part and refuses the name.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Builds the entry lists and the lookup from the directory records, whose names are moved out.
// Runs once, right after construction.
void ZipArchive::Index(std::vector<ZipLayout::DirectoryEntry> records) {
    entries_.reserve(records.size());
    int skipped = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        ZipLayout::DirectoryEntry& r = records[i];
        if (!r.name.empty() && r.name.back() == '/') continue;  // a folder
        std::vector<Entry>* into = &entries_;
        // A name that fails only because of backslashes, such as "ui\a.png", is kept in
        // backslashNamed_ with its original spelling. It is not in the lookup, so Find does not
        // return it. Other refused names are dropped and counted.
        if (!IsSafeEntryName(r.name)) {
            std::string slashed = r.name;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            if (slashed == r.name || !IsSafeEntryName(slashed)) {
                ++skipped;
                continue;
            }
            into = &backslashNamed_;
        }
        Entry e;
        // Has to come before the name is moved out of the record on the next line.
        e.lower = Lower(r.name);
        e.name = std::move(r.name);
        e.size = r.size;
        // The position among all directory records, folders and skipped names included, so it can
        // differ from the position in entries_.
        e.index = i;
        e.flags = r.flags;
        e.method = r.method;
        e.crc = r.crc;
        e.compressedSize = r.compressedSize;
        e.localOffset = r.localOffset;
        e.repeated = r.repeated;
        into->push_back(std::move(e));
    }
    // Views into entries_, which no longer grows. An entry whose folded name an earlier one took
    // is found by its exact name alone.
    byLower_.Reset(std::bit_ceil(std::max<size_t>(2, entries_.size() * 2)));
    // The table has at least twice as many slots as there are entries, so a search for an unknown
    // name can end at a free slot. Five entries give bit_ceil(10) = 16 slots; an archive without
    // entries still gets 2.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uint64_t hash = NameHash(entries_[i].lower);
        const size_t slot = FoldedSlot(entries_[i].lower, hash);
        if (byLower_.IsEmpty(slot)) {
            byLower_.Put(slot, hash, i);
        } else {
            foldedAway_.emplace(entries_[i].name, i);
        }
    }
    if (skipped > 0) Console::LogWarning("zip archive: skipped " + std::to_string(skipped) + " entries with unsafe names");
}

// Ignores ASCII case but prefers the exact spelling. With "Icon.png" and then "icon.png" in the
// archive, the first takes the folded slot and the second goes to foldedAway_. Looking up
// "icon.png" finds the second, while "ICON.PNG" has no exact match and gives the first. The
// pointer is valid as long as the archive.
const ZipArchive::Entry* ZipArchive::Find(std::string_view name) const {
    const Entry* folded = FindLower(Lower(name));
    if (folded == nullptr || folded->name == name) return folded;
    const auto exact = foldedAway_.find(name);
    return exact == foldedAway_.end() ? folded : &entries_[exact->second];
}

// Gives the slot that holds `lower`, or the free slot where it would go; callers tell the two
// apart with IsEmpty. `hash` must be NameHash(lower), as it was when the entry was put in.
size_t ZipArchive::FoldedSlot(std::string_view lower, uint64_t hash) const {
    return byLower_.Probe(hash, [&](uint32_t at) { return entries_[at].lower == lower; });
}

const ZipArchive::Entry* ZipArchive::FindLower(std::string_view lower) const {
    if (byLower_.empty()) return nullptr;
    const size_t slot = FoldedSlot(lower, NameHash(lower));
    return byLower_.IsEmpty(slot) ? nullptr : &entries_[byLower_.PositionAt(slot)];
}

// Finds where an entry's data begins. The directory gives only the place of the local header, and
// the data follows that header's name and its extra field, whose length the directory does not
// tell.
bool ZipArchive::DataStart(const Entry& entry, uint64_t& start, std::string& fault) const {
    using zipformat::kLocalSignature;
    using zipformat::kLocalSize;
    // The header and the name it must repeat, in one read when the archive holds both.
    std::vector<uint8_t> header(kLocalSize + entry.name.size());
    const bool withName = handle_->ReadAt(entry.localOffset, header.size(), header.data());
    const uint8_t* local = header.data();
    // When the archive ends before the name does, the fixed part is read alone, so a missing
    // signature and a mismatch get different messages.
    if ((!withName && !handle_->ReadAt(entry.localOffset, kLocalSize, header.data())) ||
        (uint32_t{local[0]} | uint32_t{local[1]} << 8 | uint32_t{local[2]} << 16 | uint32_t{local[3]} << 24) !=
            kLocalSignature) {
        fault = "is damaged: its local header is missing";
        return false;
    }
    // The local header repeats the directory's fields (sizes and CRC only when no data descriptor
    // follows the data) and the name; an archive where the two disagree is damaged.
    const bool descriptor = (entry.repeated[2] & 8) != 0;
    // Little-endian, like the other fields: bytes 26 and 27 give the name length, 28 and 29 the
    // extra field's length.
    const size_t nameLength = local[26] | local[27] << 8;
    // `repeated` matches the header from byte 4 on. Its first 10 bytes are version, flags, method,
    // time and date; CRC and sizes follow and are skipped when a data descriptor carries them. The
    // length test must precede the name comparison, which would otherwise view bytes beyond the
    // buffer.
    if (std::memcmp(local + 4, entry.repeated.data(), descriptor ? 10 : entry.repeated.size()) != 0 || !withName ||
        nameLength != entry.name.size() ||
        std::string_view(reinterpret_cast<const char*>(local + kLocalSize), nameLength) != entry.name) {
        fault = "is damaged: its local header does not match the directory";
        return false;
    }
    const uint64_t dataStart = entry.localOffset + kLocalSize + nameLength + (local[28] | local[29] << 8);
    // The start is tested first, so the subtraction cannot go below zero.
    if (dataStart > handle_->size() || entry.compressedSize > handle_->size() - dataStart) {
        fault = "is damaged: its data lies past the end of the archive";
        return false;
    }
    start = dataStart;
    return true;
}

// Unpacks the whole entry into `out` and checks it. `fault` must come in empty, because the
// inflate loop uses it as its stop signal; its text continues a sentence that Read begins with the
// entry's name. On failure `out` may hold partial data, which Read clears.
bool ZipArchive::ReadData(const Entry& entry, std::vector<uint8_t>& out, std::string& fault) const {
    uint64_t dataStart = 0;
    if (!DataStart(entry, dataStart, fault)) return false;
    // Bit 0 of the flags marks an encrypted entry. Its data would be neither stored nor deflated
    // bytes in the clear.
    if (entry.flags & 1) {
        fault = "is encrypted";
        return false;
    }
    // Method 0 is stored and 8 is deflate.
    if (entry.method != 0 && entry.method != 8) {
        fault = "uses compression method " + std::to_string(entry.method) + ", which is not read";
        return false;
    }
    // Allocates the declared size up front, which is why Read compares that size with its limit
    // before calling here.
    out.resize(static_cast<size_t>(entry.size));
    if (entry.method == 0) {
        const uint64_t stored = entry.compressedSize;
        // Reads the smaller of the two sizes, so a stored length larger than declared cannot write
        // past `out`. A difference is reported after the read.
        if (!handle_->ReadAt(dataStart, static_cast<size_t>(std::min(stored, entry.size)), out.data())) {
            fault = "is damaged: its data cannot be read";
            return false;
        }
        if (stored < entry.size) {
            fault = "ends after " + std::to_string(stored) + " of its declared " + std::to_string(entry.size) + " bytes";
            return false;
        }
        if (stored > entry.size) {
            fault = "holds more than its declared " + std::to_string(entry.size) + " bytes";
            return false;
        }
    } else {
        z_stream z{};
        // The negative window size selects raw deflate: zip entries carry no zlib header or
        // checksum.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            fault = "is damaged: cannot start inflating";
            return false;
        }
        // An archive in memory is inflated from its own bytes; a file through a small buffer.
        const uint8_t* inPlace = entry.compressedSize <= (1u << 30) ? handle_->InPlace(dataStart) : nullptr;
        std::vector<uint8_t> input;
        // The buffer holds at most 64 KiB, and less for a smaller entry.
        if (inPlace == nullptr) input.resize(static_cast<size_t>(std::min<uint64_t>(entry.compressedSize, 1 << 16)));
        uint64_t consumed = 0;
        uint64_t produced = 0;
        // Receives the one byte past the declared size. It also gives inflate room to reach the
        // end mark when `out` is already full or the entry is empty.
        uint8_t extra = 0;
        bool ended = false;
        int status = Z_OK;
        // Output goes to `out` up to the declared size, then one byte more to catch a lying size.
        while (fault.empty() && !ended) {
            if (z.avail_in == 0 && consumed < entry.compressedSize && inPlace != nullptr) {
                z.next_in = const_cast<uint8_t*>(inPlace);
                // Fits zlib's unsigned int counter because in-place input was limited to 1 GiB
                // above; the whole entry is given at once.
                z.avail_in = static_cast<uInt>(entry.compressedSize);
                consumed = entry.compressedSize;
            } else if (z.avail_in == 0 && consumed < entry.compressedSize) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(input.size(), entry.compressedSize - consumed));
                if (!handle_->ReadAt(dataStart + consumed, n, input.data())) {
                    fault = "is damaged: its data cannot be read";
                    break;
                }
                consumed += n;
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(n);
            }
            const bool intoOut = produced < entry.size;
            z.next_out = intoOut ? out.data() + produced : &extra;
            // zlib counts output in an unsigned int, so a larger entry is filled in steps of at
            // most 1 GiB.
            z.avail_out = intoOut ? static_cast<uInt>(std::min<uint64_t>(entry.size - produced, 1u << 30)) : 1;
            const uInt before = z.avail_out;
            const uInt inBefore = z.avail_in;
            // With all its input given, the entry inflates in one step and zlib keeps no window.
            status = inflate(&z, consumed >= entry.compressedSize ? Z_FINISH : Z_NO_FLUSH);
            const uInt made = before - z.avail_out;
            if (!intoOut && made > 0) {
                // Leaves the loop by break, not by return, so that inflateEnd below still frees
                // zlib's state.
                fault = "holds more than its declared " + std::to_string(entry.size) + " bytes";
                break;
            }
            produced += made;
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                fault = std::string("is damaged: ") + (z.msg ? z.msg : "Zlib error");
            } else if (made == 0 && z.avail_in == inBefore && consumed >= entry.compressedSize) {
                // No output made, no input taken and nothing left to give: another round would
                // change nothing, and without this test the loop would not end on cut-off data.
                // Z_BUF_ERROR alone is not a fault, since it also reports that the output space
                // ran out.
                fault = "is damaged: its compressed data ends early";
            }
        }
        inflateEnd(&z);
        if (!fault.empty()) return false;
        // The stream can end properly and still be shorter than the directory declares.
        if (produced < entry.size) {
            fault = "ends after " + std::to_string(produced) + " of its declared " + std::to_string(entry.size) + " bytes";
            return false;
        }
    }
    // The directory's CRC covers the unpacked bytes, so this check serves both methods.
    if (static_cast<uint32_t>(crc32_z(0, out.data(), out.size())) != entry.crc) {
        fault = "is damaged: CRC error";
        return false;
    }
    return true;
}

// Replaces `out` with the whole entry and leaves it empty on failure. `entry` must come from this
// archive, as its offset is applied to this archive's bytes.
bool ZipArchive::Read(const Entry& entry, std::vector<uint8_t>& out, std::string* error, uint64_t maxSize) const {
    out.clear();
    // Tested on the declared size before anything is allocated. ReadData refuses data longer than
    // declared, so the limit holds for the real size as well.
    if (entry.size > maxSize) {
        *error = "entry '" + entry.name + "' claims " + std::to_string(entry.size) + " bytes, more than the limit of " +
                 std::to_string(maxSize);
        return false;
    }
    std::string fault;
    if (!ReadData(entry, out, fault)) {
        *error = "entry '" + entry.name + "' " + fault;
        out.clear();
        return false;
    }
    return true;
}

namespace {

// Reads through paths go to a few archives (the package, the expansion file) again and again: each
// stays open between reads instead of being opened and checked once per read, and the package
// shares the same open. An archive whose file changed (size, time or inode: a replaced package)
// is opened anew.
struct OpenArchive {
    // Shared with callers, so an archive dropped from the cache stays open until its last reader
    // lets go.
    std::shared_ptr<ZipArchive::Shared> shared;
    std::string path;
    // The file's state when the archive was opened, compared with a new stat on each later use.
    struct stat stamp {};
};

// Compares times to the nanosecond, so a rewrite within the same second that keeps the size still
// shows where the file system records such times.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The open archive for `path` whose file has the stamp `now` (taken by the caller).
std::shared_ptr<ZipArchive::Shared> OpenSharedStamped(const std::string& path, const struct stat& now,
                                                      std::string* error) {
    constexpr size_t kKeptOpen = 4;
    static std::mutex cacheLock;
    static auto* cache = new std::list<OpenArchive>;  // most recently used first
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        for (auto it = cache->begin(); it != cache->end(); ++it) {
            if (it->path != path) continue;
            if (SameFile(it->stamp, now)) {
                // Moves the hit to the front without copying, which keeps the list in order of use
                // for the eviction below.
                cache->splice(cache->begin(), *cache, it);
                return cache->front().shared;
            }
            // The file was replaced. Readers that still hold the old archive keep it; new ones get
            // the one opened below.
            cache->erase(it);
            break;
        }
    }
    // Opened without the lock, so a slow open does not hold up reads of other archives. Two
    // threads that miss together each open their own.
    auto shared = std::make_shared<ZipArchive::Shared>();
    shared->archive = ZipArchive::OpenFile(path, error);
    if (!shared->archive) return nullptr;
    std::lock_guard<std::mutex> guard(cacheLock);
    // `now` was taken before the open. If the file was replaced in between, the stamp is the old
    // one, the next lookup sees a difference and opens the archive again.
    cache->push_front({shared, path, now});
    if (cache->size() > kKeptOpen) cache->pop_back();
    return shared;
}

// The canonical path of a file located under `path` with the stamp `stamp`: resolved once per
// file, since resolving walks every component of the path (a readlink each). A file replaced
// under the same path has another stamp and is resolved anew. Bundles in the data folder are a
// file each, so many are kept; past that many, the names are resolved afresh.
std::string CanonicalFile(const std::string& path, const struct stat& stamp) {
    constexpr size_t kKept = 2048;
    struct Known {
        struct stat stamp {};
        std::string canonical;
    };
    static std::mutex lock;
    static auto* known = new std::unordered_map<std::string, Known>;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = known->find(path);
        if (found != known->end() && SameFile(found->second.stamp, stamp)) return found->second.canonical;
    }
    std::error_code ec;
    std::string canonical = fs::weakly_canonical(path, ec).string();
    // A path that could not be resolved is returned as given and not remembered, so the next call
    // tries again.
    if (ec) return path;
    std::lock_guard<std::mutex> guard(lock);
    // Clears the whole map when it is full, which keeps its size bounded without tracking the
    // order of use.
    if (known->size() >= kKept) known->clear();
    (*known)[path] = Known{stamp, canonical};
    return canonical;
}

}  // namespace

// Takes the stamp itself, whereas ReadPath already has one from Locate. The result may be in use
// by other threads: hold its lock around Find and Read, as ReadPath does.
std::shared_ptr<ZipArchive::Shared> ZipArchive::OpenShared(const std::string& path, std::string* error) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        *error = "cannot open archive '" + path + "'";
        return nullptr;
    }
    return OpenSharedStamped(path, now, error);
}

// Reads a plain file or an archive entry, from `offset` to its end. `out` is emptied first and is
// empty after a failure.
bool ZipArchive::ReadPath(const std::string& path, uint64_t offset, uint64_t maxSize, std::vector<uint8_t>& out,
                          std::string* error) {
    out.clear();
    const Location where = Locate(path);
    if (!where.found) {
        *error = "'" + path + "' does not exist";
        return false;
    }
    if (where.entry.empty()) return ReadPlainFile(where.file, offset, maxSize, out, error);
    // Index lets only names of this form into the lookup, so another one could not be found;
    // testing it here gives a clearer message and avoids opening the archive.
    if (!IsSafeEntryName(where.entry)) {
        *error = "'" + where.entry + "' is not a valid entry name";
        return false;
    }
    std::shared_ptr<Shared> open = OpenSharedStamped(where.file, where.stamp, error);
    if (!open) return false;
    {
        // Held from the lookup to the end of the read. `open` keeps the archive alive, and with it
        // the entry pointer, even if the cache drops it meanwhile.
        std::lock_guard<std::mutex> guard(open->lock);
        const Entry* entry = open->archive->Find(where.entry);
        if (entry == nullptr) {
            *error = "'" + where.file + "' holds no entry '" + where.entry + "'";
            return false;
        }
        // Deflated data can be unpacked only from its start, so the whole entry is read and
        // measured against `maxSize`, and the offset is cut off afterwards.
        if (!open->archive->Read(*entry, out, error, maxSize)) return false;
    }
    if (offset > out.size()) {
        *error = "offset " + std::to_string(offset) + " lies past the end of '" + path + "'";
        out.clear();
        return false;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

// Gives one string for different spellings of the same place. With "/data/pack.zip" already
// canonical, "/data/pack.zip!UI/A.png" and "/data/pack.zip/ui/a.png" both give
// "/data/pack.zip!ui/a.png". A path that leads nowhere comes back unchanged. The entry itself is
// not looked up.
std::string ZipArchive::Identity(const std::string& path) {
    const Location where = Locate(path);
    if (!where.found) return path;
    const std::string file = CanonicalFile(where.file, where.stamp);
    return where.entry.empty() ? file : file + "!" + Lower(where.entry);
}

// Builds the archive in a memory buffer and returns its bytes, or an empty vector with the reason
// in `error`. The same entries in another order give the same archive, since they are sorted by
// name first.
std::vector<uint8_t> ZipArchive::Write(std::vector<NewEntry> entries, std::string* error) {
    std::sort(entries.begin(), entries.end(), [](const NewEntry& a, const NewEntry& b) { return a.name < b.name; });
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!IsSafeEntryName(entries[i].name)) {
            *error = "'" + entries[i].name + "' is not a valid entry name";
            return {};
        }
        // Sorting has put equal names next to each other, so comparing neighbours finds each
        // repetition. Names that differ in case are allowed.
        if (i > 0 && entries[i].name == entries[i - 1].name) {
            *error = "entry '" + entries[i].name + "' is given twice";
            return {};
        }
    }
    // 2020-01-01 00:00 as a DOS date and time, given as such: a time converted from the clock's
    // seconds would follow the packing machine's time zone, and the same entries would give
    // other bytes elsewhere.
    constexpr uint16_t kFixedDosTime = 0;
    // The year since 1980 sits from bit 9, the month from bit 5 and the day in the low bits: 40 <<
    // 9 | 1 << 5 | 1 = 20513.
    constexpr uint16_t kFixedDosDate = (2020 - 1980) << 9 | 1 << 5 | 1;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* zip = target ? zip_open_from_source(target, ZIP_TRUNCATE, &err) : nullptr;
    if (zip == nullptr) {
        *error = "cannot create archive: " + ErrorText(&err);
        // A failed open does not take over the source, so it is freed here.
        if (target) zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    // The open archive owns `target` and releases it when closed or discarded. This adds a
    // reference of our own, which each path below gives back with zip_source_free.
    zip_source_keep(target);  // read back after closing
    bool ok = true;
    for (const NewEntry& e : entries) {
        // libzip borrows these bytes and reads them in zip_close, so `entries` must stay alive and
        // unchanged until then. The last argument, 0, tells it not to free them.
        zip_source_t* data = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = data ? zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only on success; after a failure it is still ours
            // to free.
            if (data) zip_source_free(data);
            *error = "cannot add '" + e.name + "': " + ErrorText(zip_get_error(zip));
            ok = false;
            break;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 9);
        zip_file_set_dostime(zip, i, kFixedDosTime, kFixedDosDate, 0);
        // The upper 16 bits hold the Unix mode: a regular file, readable by all and writable by
        // its owner. Fixed like the date, so the packing machine has no influence on it.
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    }
    if (!ok) {
        zip_discard(zip);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    // Compression and writing happen here. After a failure the archive is still open and has to be
    // discarded.
    if (zip_close(zip) != 0) {
        *error = "cannot write archive: " + ErrorText(zip_get_error(zip));
        zip_discard(zip);
        zip_source_free(target);
        zip_error_fini(&err);
        return {};
    }
    std::vector<uint8_t> out;
    if (zip_source_open(target) == 0) {
        // The size is found by seeking to the end; the position must return to the start before
        // reading.
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            // A short read drops everything, so no partial archive is returned.
            if (zip_source_read(target, out.data(), out.size()) != size) out.clear();
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&err);
    // An empty result always comes with a message, so callers can take emptiness as failure.
    if (out.empty()) *error = "cannot read the written archive back";
    return out;
}

}  // namespace engine
