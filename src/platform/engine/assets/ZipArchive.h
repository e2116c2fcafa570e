#pragma once
// Read access to a zip archive, on disk or in memory, for bundles, the package and the expansion
// file; and the "archive path" forms that name a file inside one of them.
//
// Only safe entry names are listed: no "..", no absolute path, no backslash, no NUL, no empty
// component; other entries are skipped (logged once per archive), so nothing outside can be named
// through them. Entries whose only fault is a backslash as folder separator are kept apart, for
// lookups by key (backslashNamed). Every read checks the entry's size against a cap before
// allocating and then reads at most that many bytes, so a forged size in the directory cannot
// exhaust memory.
//
// Archives are read by our own reader: the central directory is read once, in one pass, into the
// entry list and two hash indexes (no local header is visited and no time stamp converted until
// an entry is read); an entry is read through its local header, inflated with zlib, and checked
// against its declared size and CRC-32. Stored and deflated entries are read; encrypted ones and
// other methods are refused. Writing goes through libzip.
//
// One archive is used by one thread at a time (the package guards its own); different archives
// on different threads are fine.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/assets/ZipLayout.h"
#include "platform/sys/TaggedSlots.h"

namespace engine {

class ZipArchive {
public:
    static constexpr uint64_t kDefaultMaxEntrySize = uint64_t{256} << 20;

    struct Entry {
        std::string name;   // as stored
        std::string lower;  // ASCII letters lower-cased, for case-insensitive lookups
        uint64_t size = 0;  // as the directory claims
        uint64_t index = 0;
        // Where and how the data lies, as the directory says.
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t localOffset = 0;
        std::array<uint8_t, 22> repeated{};  // what the local header must repeat
    };

    // Null with *error set for a missing file, a corrupt archive or one that cannot be read.
    static std::unique_ptr<ZipArchive> OpenFile(const std::string& path, std::string* error);
    static std::unique_ptr<ZipArchive> OpenMemory(std::vector<uint8_t> bytes, std::string* error);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // Entries whose stored names separate folders with backslashes and are safe once those become
    // "/". They are neither listed in entries() nor found by Find: only readers that use names as
    // lookup keys, never as paths, take them (the package's file index).
    const std::vector<Entry>& backslashNamed() const { return backslashNamed_; }
    // Exact name first, then ignoring case; null if none. A hash lookup: the directory is indexed
    // once when the archive is opened.
    const Entry* Find(std::string_view name) const;
    // The first entry whose name, its ASCII letters lower-cased, is `lower`; null if none.
    const Entry* FindLower(std::string_view lower) const;
    // The whole entry; false with *error for a size over the cap, a short read or a bad checksum.
    bool Read(const Entry& entry, std::vector<uint8_t>& out, std::string* error,
              uint64_t maxSize = kDefaultMaxEntrySize) const;

    // The entry's data, sized to its declared size, with no cap of its own; false with the fault
    // worded to follow the entry's name ("is damaged: ...", "ends after ...", "holds more than ...").
    bool ReadData(const Entry& entry, std::vector<uint8_t>& out, std::string& fault) const;
    // Where the entry's data starts in the archive, checked through its local header; false with
    // the fault worded as ReadData's.
    bool DataStart(const Entry& entry, uint64_t& start, std::string& fault) const;

    static bool IsSafeEntryName(std::string_view name);

    // An archive file kept open for everything that reads it: the package and reads through
    // paths share one open (and one directory index) while the file stays the same. Reads take
    // `lock`, since one archive serves one reader at a time.
    struct Shared {
        std::mutex lock;
        std::unique_ptr<ZipArchive> archive;
    };
    // The open archive for `path`, opened now unless a file with the same inode, size and time is
    // already open; null with *error as OpenFile.
    static std::shared_ptr<Shared> OpenShared(const std::string& path, std::string* error);

    // Reads what `path` names: a plain file (from `offset` on), or an entry inside an archive,
    // written "archive!entry" (the package form, e.g. "/x/base.zpk!assets/a.ab") or
    // "archive/entry" where a leading part of the path is an archive file (the expansion form).
    // At most maxSize bytes; false with *error otherwise.
    static bool ReadPath(const std::string& path, uint64_t offset, uint64_t maxSize, std::vector<uint8_t>& out,
                         std::string* error);
    // A stable name for the file or entry `path` points at (the archive's absolute path and the
    // entry's name), for telling whether two paths name the same file.
    static std::string Identity(const std::string& path);

    // A new archive holding these entries, written the same way every time: entries sorted by
    // name, one fixed timestamp, deflated. Empty with *error for an unsafe or repeated name.
    struct NewEntry {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    static std::vector<uint8_t> Write(std::vector<NewEntry> entries, std::string* error);

private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);
    void Index(std::vector<ZipLayout::DirectoryEntry> records);

    std::unique_ptr<Handle> handle_;
    std::vector<Entry> entries_;
    std::vector<Entry> backslashNamed_;
    // The slot of byLower_ that holds `lower` (whose hash is `hash`), or the empty one where it
    // would go.
    size_t FoldedSlot(std::string_view lower, uint64_t hash) const;

    // Positions in entries_ by lower-cased name (the first entry of a folded name wins), at most
    // half full. And by exact name, the entries that lost their folded name to an earlier one.
    sys::TaggedSlots byLower_;
    std::unordered_map<std::string_view, size_t> foldedAway_;
};

}  // namespace engine
