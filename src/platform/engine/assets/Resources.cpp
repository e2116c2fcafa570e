/*
 * Forwards asset release to AssetBundle, either at once, returning its count, or as a task on the
 * main thread queue whose operation completes after the release.
 */
#include "platform/engine/assets/Resources.h"

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/core/AsyncOperation.h"
#include "platform/engine/core/MainThreadQueue.h"

namespace engine {

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
    auto op = std::make_shared<AsyncOperation>();
    MainThreadQueue::Instance().Post([op] {
        ReleaseUnusedAssetsNow();
        op->Complete();
    });
    return op;
}

int Resources::ReleaseUnusedAssetsNow() { return AssetBundle::ReleaseUnusedAssets(); }

}  // namespace engine
