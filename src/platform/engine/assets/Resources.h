#pragma once
// Releasing assets nothing uses.
//
// Every asset a loaded bundle has decoded is kept by that bundle, so that asking again gives the
// same object. UnloadUnusedAssets releases (destroys and forgets) those that nothing else holds:
// no script, component, template, material or request. Asking the bundle again decodes a new one.
// Assets of unloaded bundles are held only by their users and go with the last of them; holding
// is reference counting, so memory is given back the moment an asset is released.
#include <memory>

namespace engine {

class AsyncOperation;

class Resources {
public:
    // Runs at the next frame and is then done.
    static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
    // The same release, now; how many assets went. Releasing one asset can leave another unused
    // (a material's texture); the release repeats until none is left.
    static int ReleaseUnusedAssetsNow();
};

// The collection step the resource system runs after releasing assets. Objects are reference
// counted, so there is no garbage to trace; it releases unused assets the same way.
class GC {
public:
    static void Collect() { Resources::ReleaseUnusedAssetsNow(); }
};

}  // namespace engine
