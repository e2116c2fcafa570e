/*
 * Releases unused bundle assets, at once or as a job on the main-thread queue.
 */
#include "platform/engine/Resources.h"

#include "platform/engine/AssetBundle.h"
#include "platform/engine/AsyncOperation.h"
#include "platform/engine/MainThreadQueue.h"

namespace engine {

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
    auto op = std::make_shared<AsyncOperation>();
    // The job shares ownership of op, so it lives until completed even if the caller drops it.
    MainThreadQueue::Instance().Post([op] {
        ReleaseUnusedAssetsNow();
        op->Complete();
    });
    return op;
}

int Resources::ReleaseUnusedAssetsNow() { return AssetBundle::ReleaseUnusedAssets(); }

}  // namespace engine
