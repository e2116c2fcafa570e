#include "resources/PackagedArchive.h"

namespace Base {

std::shared_ptr<::AssetZip> PackagedArchive::Get() {
    std::lock_guard<std::mutex> guard(mLock);
    if (!mArchive) {
        auto archive = std::make_shared<::AssetZip>();
        const std::string path = mLocate();
        if (!path.empty()) archive->Init(path);
        mArchive = std::move(archive);
    }
    return mArchive;
}

void PackagedArchive::Release() {
    std::shared_ptr<::AssetZip> released;
    {
        std::lock_guard<std::mutex> guard(mLock);
        released.swap(mArchive);
    }
    // Closed here unless a reader still holds it; then the last reader closes it.
}

}  // namespace Base
