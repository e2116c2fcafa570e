#pragma once
// SceneLoader and SceneAsyncLoader: scenes loaded by name after their bundle (with its
// dependencies), with the new scene's root objects recorded as instances of the bundle's key, so
// that the resource manager keeps the bundle while they live.
//
// A scene's key is that of its name plus the scene-file extension; a scene without one (not in
// the current list) is still asked of the engine by name, and nothing is recorded for it. From the
// load's start until its roots are recorded the bundle counts as in use, so an unload pass in
// between cannot take it from under the engine. At most one asynchronous scene load prepares its
// bundles at a time. Main thread only.
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Routine;
class SceneLoadOperation;
}  // namespace engine

namespace Base {

class AssertBundleAsyncLoader;
class SceneAsyncLoader;

class SceneLoader {
public:
    SceneLoader() = delete;

    // The engine builds the scene at the start of the next frame; its roots are recorded then.
    static void LoadScene(std::string_view name);
    static void LoadSceneAdditive(std::string_view name);
    // Loaders whose routine has started on the resource system's routine host.
    static std::shared_ptr<SceneAsyncLoader> LoadSceneAsync(std::string_view name);
    static std::shared_ptr<SceneAsyncLoader> LoadSceneAsyncAdditive(std::string_view name);

    // The scene's resource key, or empty when the current list has none.
    static std::string SceneKey(std::string_view name);

private:
    static void Load(std::string_view name, bool additive);
    static std::shared_ptr<SceneAsyncLoader> StartAsync(std::string_view name, bool additive);
};

class SceneAsyncLoader {
public:
    SceneAsyncLoader(std::string name, bool isAdditive);
    ~SceneAsyncLoader();
    SceneAsyncLoader(const SceneAsyncLoader&) = delete;
    SceneAsyncLoader& operator=(const SceneAsyncLoader&) = delete;

    // 0.3 of the bundle load and 0.7 of the engine's scene load (all of the latter without a
    // bundle); never smaller than a value it gave before.
    float Progress();
    // True once the engine's scene load is done (the roots are recorded then), or once the load
    // could not be started (Failed() tells).
    bool IsDone();
    bool Failed() const { return failed; }
    // Drops the bundle loader and the scene request; the load goes no further.
    void Dispose();

    std::string sceneName;
    bool additive;
    std::string assetKey;  // until the roots are recorded
    std::shared_ptr<AssertBundleAsyncLoader> assetLoader;
    std::shared_ptr<engine::SceneLoadOperation> async;
    float lastShowProgress = 0.0f;

    static bool IsLoading() { return sIsLoading; }

private:
    friend class SceneLoader;
    static engine::Routine Loading(std::shared_ptr<SceneAsyncLoader> self);
    void ReleasePending();

    bool failed = false;
    bool disposed = false;
    bool pending = false;  // holds the bundle for the roots to come
    static inline bool sIsLoading = false;
};

}  // namespace Base
