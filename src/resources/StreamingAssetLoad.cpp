/*
 * Turns a caller's file name into an archive entry name by putting the folder prefix before it,
 * then asks one archive object shared by the whole process. Lookups and the listing fetch the
 * archive through Get(), while Release() acts on the holder itself.
 */
#include "resources/StreamingAssetLoad.h"

#include <istream>

#include "platform/engine/core/Application.h"
#include "resources/PackagedArchive.h"

namespace {

constexpr std::string_view kPrefix = "assets/";

Base::PackagedArchive& ApkFile() {
    // Allocated once and not deleted, so calls made during static destruction still find it. The
    // path comes from a function, not a stored string.
    static Base::PackagedArchive* archive = new Base::PackagedArchive([] { return engine::Application::packagePath(); });
    return *archive;
}

std::string EntryName(std::string_view file) {
    std::string name(kPrefix);
    name.append(file);
    return name;
}

}  // namespace

void StreamingAssetLoad::Init() { ApkFile().Get(); }

std::unique_ptr<std::istream> StreamingAssetLoad::GetFile(std::string_view file, uint64_t maxSize) {
    return ApkFile().Get()->FindFileStream(EntryName(file), maxSize);
}

bool StreamingAssetLoad::GetFile(std::string_view file, std::string& dstfile, int64_t& offset) {
    // One fetched archive answers for both offset and path, so the pair describes the same
    // package.
    const auto archive = ApkFile().Get();
    dstfile.clear();
    if (!archive->GetStoredDataOffset(EntryName(file), offset)) return false;
    dstfile = archive->Path();
    return true;
}

std::string StreamingAssetLoad::Refusal(std::string_view file) { return ApkFile().Get()->Refusal(EntryName(file)); }

bool StreamingAssetLoad::ExistsFile(std::string_view file) { return ApkFile().Get()->ExistsFile(EntryName(file)); }

void StreamingAssetLoad::EachAllFile(const std::function<void(const std::string&)>& fun) {
    ApkFile().Get()->EachAllFile([&](const std::string& name) {
        // "assets/a/b.txt" is passed on as "a/b.txt"; names elsewhere in the package are skipped.
        if (name.size() >= kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0) {
            fun(name.substr(kPrefix.size()));
        }
    });
}

void StreamingAssetLoad::Release() { ApkFile().Release(); }
