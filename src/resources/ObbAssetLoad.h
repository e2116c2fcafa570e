#pragma once
// ObbAssetLoad: the files of the main expansion file (GoogleObbPath::GetMainObbPath), by their
// entry names. Opened on first use; without an expansion file every lookup fails quietly and
// readers fall back to the package.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "resources/FileSizeLimits.h"


class ObbAssetLoad {
public:
    ObbAssetLoad() = delete;

    static void Init();
    // At most maxSize bytes (see AssetZip::FindFileStream).
    static std::unique_ptr<std::istream> GetFile(std::string_view file,
                                                 uint64_t maxSize = Base::FileSizeLimits::kRawFile);
    // For an entry stored uncompressed: the expansion file's path and the entry data's byte
    // offset in it. False, with an empty path and offset 0, otherwise.
    static bool GetFile(std::string_view file, std::string& dstfile, int64_t& offset);
    static bool ExistsFile(std::string_view file);
    // Why an earlier GetFile refused the file; empty when it did not.
    static std::string Refusal(std::string_view file);
    static void EachAllFile(const std::function<void(const std::string&)>& fun);
    static void Release();
};
