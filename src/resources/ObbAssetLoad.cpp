/*
 * Forwards each call to one process-wide PackagedArchive, which opens the expansion file when
 * first needed and again after Release.
 */
#include "resources/ObbAssetLoad.h"

#include <istream>

#include "resources/GoogleObbPath.h"
#include "resources/PackagedArchive.h"

namespace {

Base::PackagedArchive& ApkFile() {
    // The path is asked for only at opening. An archive without a file is kept too, so storage set
    // after the first use counts only after Release.
    static Base::PackagedArchive* archive = new Base::PackagedArchive([] { return GoogleObbPath::GetMainObbPath(); });
    return *archive;
}

}  // namespace

void ObbAssetLoad::Init() { ApkFile().Get(); }

std::unique_ptr<std::istream> ObbAssetLoad::GetFile(std::string_view file, uint64_t maxSize) {
    // The stream owns its bytes and outlives a release of the archive.
    return ApkFile().Get()->FindFileStream(file, maxSize);
}

bool ObbAssetLoad::GetFile(std::string_view file, std::string& dstfile, int64_t& offset) {
    // One reference serves both calls, so offset and path come from the same archive object.
    const auto archive = ApkFile().Get();
    dstfile.clear();
    if (!archive->GetStoredDataOffset(file, offset)) return false;
    dstfile = archive->Path();
    return true;
}

std::string ObbAssetLoad::Refusal(std::string_view file) { return ApkFile().Get()->Refusal(file); }

bool ObbAssetLoad::ExistsFile(std::string_view file) { return ApkFile().Get()->ExistsFile(file); }

void ObbAssetLoad::EachAllFile(const std::function<void(const std::string&)>& fun) {
    ApkFile().Get()->EachAllFile(fun);
}

void ObbAssetLoad::Release() { ApkFile().Release(); }
