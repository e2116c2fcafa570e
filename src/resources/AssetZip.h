#pragma once
// AssetZip: read access by name to the files of one zip archive (the package, the expansion
// file).
//
// Names are matched case-insensitively: the index holds every file entry's name lower-cased with
// backslashes made "/", and looked-up names are lower-cased. Names are only ever keys of that
// index, never paths on disk. The archive is the one open file every reader of it shares
// (engine::ZipArchive::OpenShared: the package is opened and its directory read once, without
// time conversions); the index is a hash of the entries it found there. Encrypted entries are
// refused. All operations are safe from any thread.
//
// A read never holds more than the entry's declared size, nor more than the caller's limit for
// that kind of file: an entry that declares more than the limit is refused before any reading,
// one that inflates past its declared size is refused at the first byte beyond it, and one whose
// data is short or fails its checksum is refused at its end. An entry refused for what its data
// turned out to be stays refused until the archive is opened again: later requests get the reason
// at once, without reading. A declared size is checked against each request's own limit.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resources/FileSizeLimits.h"

#include "platform/engine/assets/ZipArchive.h"


class AssetZip {
public:
    AssetZip() = default;
    ~AssetZip();
    AssetZip(const AssetZip&) = delete;
    AssetZip& operator=(const AssetZip&) = delete;

    // Opens the archive and indexes its files. A missing file leaves the archive closed without
    // a message; an archive that cannot be opened logs "AssetZip.init error!…".
    void Init(const std::string& filepath);
    bool IsOpen() const;
    // The open archive's file, or empty.
    std::string Path() const;

    // The whole entry in memory, or nothing after logging "file: <name> not find!" or why the
    // entry was refused.
    std::unique_ptr<std::istream> FindFileStream(std::string_view file, uint64_t maxSize = Base::FileSizeLimits::kRawFile);
    bool ExistsFile(std::string_view file) const;
    // Why an earlier FindFileStream refused the entry; empty when it did not.
    std::string Refusal(std::string_view file) const;
    // Every indexed name, in archive order.
    void EachAllFile(const std::function<void(const std::string&)>& fun) const;
    // For an entry stored without compression or encryption: the byte offset of its data inside
    // the archive file. False (offset 0) otherwise.
    bool GetStoredDataOffset(std::string_view file, int64_t& offset) const;
    void Release();

private:
    struct Refused {
        std::string why;
        bool byData = false;  // found by reading, so it holds whatever the limit
    };
    // The entry's bytes, or nothing with refusal set.
    std::optional<std::string> ReadEntry(const engine::ZipArchive::Entry& entry, uint64_t maxSize,
                                         Refused& refusal);
    const engine::ZipArchive::Entry* Lookup(std::string_view file) const;

    mutable std::mutex mLock;
    std::shared_ptr<engine::ZipArchive::Shared> mZipfile;
    std::string mPath;
    // Keys of the entries whose names are not plain ASCII with "/" separators; the archive's own
    // index of folded names keys the others.
    std::unordered_map<std::string, const engine::ZipArchive::Entry*> mOwnKeys;
    std::unordered_map<const engine::ZipArchive::Entry*, Refused> mRefused;
};
