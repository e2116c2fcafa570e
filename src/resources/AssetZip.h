#pragma once
// AssetZip: read access by name to the files of one zip archive (the package, the expansion
// file).
//
// Names are matched case-insensitively: the index holds every file entry's name lower-cased with
// backslashes made "/", and looked-up names are lower-cased. Names are only ever keys of that
// index, never paths on disk. After Init the central directory is not read again; the index
// holds the entries' positions in the archive. All operations are safe from any thread.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;


class AssetZip {
public:
    AssetZip() = default;
    ~AssetZip();
    AssetZip(const AssetZip&) = delete;
    AssetZip& operator=(const AssetZip&) = delete;

    // Opens the archive and indexes its files. A missing file leaves the archive closed without
    // a message; an archive that cannot be opened logs "AssetZip.init error!…".
    void Init(const std::string& filepath, const std::string& password = {});
    bool IsOpen() const;
    // The open archive's file, or empty.
    std::string Path() const;

    // The whole entry in memory, or nothing after logging "file: <name> not find!".
    std::unique_ptr<std::istream> FindFileStream(std::string_view file);
    bool ExistsFile(std::string_view file) const;
    // Every indexed name, in archive order.
    void EachAllFile(const std::function<void(const std::string&)>& fun) const;
    // For an entry stored without compression or encryption: the byte offset of its data inside
    // the archive file. False (offset 0) otherwise.
    bool GetStoredDataOffset(std::string_view file, int64_t& offset) const;
    void Release();

private:
    mutable std::mutex mLock;
    ::zip* mZipfile = nullptr;
    std::string mPath;
    std::unordered_map<std::string, uint64_t> mZipEntrys;
    std::vector<std::string> mNames;  // archive order
};
