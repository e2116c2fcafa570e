#pragma once
// AssertBundleAsyncLoader: what a bundle load spread over frames hands back to its caller, the
// bundle (null until loaded, null for good when it failed), its progress from 0 to 1 and the time
// the loading routine last let a frame pass. Main thread only.
#include <memory>

#include "platform/engine/core/Clock.h"

namespace engine {
class AssetBundle;
}

namespace Base {

class AssertBundleAsyncLoader {
public:
    AssertBundleAsyncLoader() : lastUpdateTime(engine::Clock::Instance().Now()) {}

    std::shared_ptr<engine::AssetBundle> assetBundle;
    float progress = 0.0f;
    engine::Ticks lastUpdateTime;
};

}  // namespace Base
