#pragma once
// StreamingAssetLoad: the files packaged inside the installed package, by their name below the
// package's "assets/" folder. The package is opened on first use; without a package every lookup
// fails quietly (GetFile logs the missing name).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "resources/FileSizeLimits.h"


class StreamingAssetLoad {
public:
    StreamingAssetLoad() = delete;

    static void Init();
    // At most maxSize bytes (see AssetZip::FindFileStream).
    static std::unique_ptr<std::istream> GetFile(std::string_view file,
                                                 uint64_t maxSize = Base::FileSizeLimits::kRawFile);
    // For an entry stored uncompressed: the package's path and the entry data's byte offset in
    // it. False, with an empty path and offset 0, otherwise.
    static bool GetFile(std::string_view file, std::string& dstfile, int64_t& offset);
    static bool ExistsFile(std::string_view file);
    // Why an earlier GetFile refused the file; empty when it did not.
    static std::string Refusal(std::string_view file);
    // Every packaged name below "assets/", without that prefix.
    static void EachAllFile(const std::function<void(const std::string&)>& fun);
    // Closes the package; the next use opens it again (from the then current package path).
    static void Release();
};
