#pragma once
// PackagedArchive: one class-wide archive that is opened on first use and can be released and
// opened again later. Callers hold a reference while they use it, so a release on another
// thread never closes an archive under a reader.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "resources/AssetZip.h"

namespace Base {

class PackagedArchive {
public:
    // locate: the archive's file path at the time it is opened.
    explicit PackagedArchive(std::function<std::string()> locate) : mLocate(std::move(locate)) {}

    std::shared_ptr<::AssetZip> Get();
    void Release();

private:
    std::function<std::string()> mLocate;
    std::mutex mLock;
    std::shared_ptr<::AssetZip> mArchive;
};

}  // namespace Base
