/*
 * Loads scenes by name, at once or over several frames, and ties the lifetime of a scene's bundle
 * to the scene. A pending instance on the bundle's key shields it from the unused-bundle pass
 * while the engine builds the scene; then the scene's root objects are recorded as instance
 * references and take over. The immediate path makes that handover in a scene-loaded listener, the
 * asynchronous one inside IsDone, so callers must poll IsDone until it returns true. Asynchronous
 * loads take turns through one shared flag.
 */
#include "resources/SceneLoader.h"

#include <algorithm>
#include <filesystem>

#include "log/Debugger.h"
#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/scene/Routine.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"
#include "resources/AssertBundleAsyncLoader.h"
#include "resources/ResourceManager.h"
#include "resources/ResourceRoutines.h"

namespace Base {
namespace {

engine::LoadSceneMode ModeOf(bool additive) {
    return additive ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single;
}

// The engine calls a loaded scene by its file name.
std::string FileNameOf(std::string_view name) {
    // "Levels/Town" gives "Town"; a name without a slash is returned whole.
    const size_t slash = name.find_last_of('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// RemoveUnusedAssetBundles keeps the bundle while at least one of these roots is alive. Call this
// before dropping the pending instance, so that the bundle is never without a holder.
void RecordRoots(const std::string& key, const std::shared_ptr<engine::Scene>& scene) {
    if (!scene) return;
    for (const auto& root : scene->GetRootGameObjects()) ResourceManager::Instance().AddInstanceReference(key, root);
}

// Clears the flag when the routine that set it ends, however it ends.
class LoadingFlag {
public:
    explicit LoadingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    LoadingFlag(const LoadingFlag&) = delete;
    LoadingFlag& operator=(const LoadingFlag&) = delete;
    ~LoadingFlag() { Release(); }
    void Release() {
        // After an early Release another routine may have set the flag for itself; held_ stops the
        // destructor from clearing that one.
        if (held_) flag_ = false;
        held_ = false;
    }

private:
    bool& flag_;
    bool held_ = true;
};

}  // namespace

std::string SceneLoader::SceneKey(std::string_view name) {
    std::string file(name);
    file.append(engine::AssetBundle::kSceneExtension);
    return ResourceManager::Instance().GetResourceKey(file);
}

void SceneLoader::LoadScene(std::string_view name) { Load(name, false); }
void SceneLoader::LoadSceneAdditive(std::string_view name) { Load(name, true); }

void SceneLoader::Load(std::string_view name, bool additive) {
    ResourceManager& manager = ResourceManager::Instance();
    const std::string key = SceneKey(name);
    if (!key.empty()) manager.LoadAssetBundle(key, {});
    // Without a key there is no bundle to keep, so the engine loads by name alone and nothing is
    // recorded.
    if (key.empty()) {
        engine::SceneManager::LoadScene(name, ModeOf(additive));
        return;
    }
    // The engine builds the scene next frame: record its roots when it has, and keep the bundle
    // until then.
    manager.AddPendingInstance(key);
    // The listener has to remove itself, but its id is known only after registration returns; the
    // shared int carries it into the lambda.
    auto id = std::make_shared<int>(0);
    *id = engine::SceneManager::AddSceneLoadedListener(
        [key, id, sceneName = FileNameOf(name)](const std::shared_ptr<engine::Scene>& scene, engine::LoadSceneMode) {
            // The listener hears of other scenes too, so it stays registered until one with this
            // name arrives.
            if (!scene || scene->name() != sceneName) return;
            RecordRoots(key, scene);
            ResourceManager::Instance().RemovePendingInstance(key);
            engine::SceneManager::RemoveSceneLoadedListener(*id);
        });
    // On refusal both the listener and the pending instance are undone here, or the bundle would
    // stay pinned.
    if (!engine::SceneManager::LoadScene(name, ModeOf(additive))) {
        engine::SceneManager::RemoveSceneLoadedListener(*id);
        manager.RemovePendingInstance(key);
    }
}

std::shared_ptr<SceneAsyncLoader> SceneLoader::LoadSceneAsync(std::string_view name) { return StartAsync(name, false); }
std::shared_ptr<SceneAsyncLoader> SceneLoader::LoadSceneAsyncAdditive(std::string_view name) {
    return StartAsync(name, true);
}

std::shared_ptr<SceneAsyncLoader> SceneLoader::StartAsync(std::string_view name, bool additive) {
    auto loader = std::make_shared<SceneAsyncLoader>(std::string(name), additive);
    ResourceRoutines::Start(SceneAsyncLoader::Loading(loader));
    return loader;
}

SceneAsyncLoader::SceneAsyncLoader(std::string name, bool isAdditive) : sceneName(std::move(name)), additive(isAdditive) {}

SceneAsyncLoader::~SceneAsyncLoader() { ReleasePending(); }

void SceneAsyncLoader::ReleasePending() {
    if (pending) ResourceManager::Instance().RemovePendingInstance(assetKey);
    pending = false;
}

engine::Routine SceneAsyncLoader::Loading(std::shared_ptr<SceneAsyncLoader> self) {
    while (sIsLoading) co_await engine::NextFrame{};
    // Waiting for a turn can take many frames, and the caller may have disposed the loader
    // meanwhile.
    if (self->disposed) co_return;
    LoadingFlag flag(sIsLoading);
    ResourceManager& manager = ResourceManager::Instance();
    self->assetKey = SceneLoader::SceneKey(self->sceneName);
    if (!self->assetKey.empty()) {
        manager.AddPendingInstance(self->assetKey);
        self->pending = true;
        auto bundleLoader = std::make_shared<AssertBundleAsyncLoader>();
        self->assetLoader = bundleLoader;
        co_await manager.LoadAssetBundleAsync(self->assetKey, bundleLoader);
        // LoadAssetBundleAsync leaves progress at 0 when the bundle was already loaded, which
        // would hold the total at 0.7 at most.
        bundleLoader->progress = 1.0f;
    }
    co_await engine::NextFrame{};
    if (self->disposed) co_return;
    self->async = engine::SceneManager::LoadSceneAsync(self->sceneName, ModeOf(self->additive));
    // Ends the turn once the engine has been asked, so the next waiting load can begin while this
    // scene is still being built.
    flag.Release();
    if (!self->async) {
        // Logged by the engine; nothing will come, so callers waiting for IsDone go on.
        self->failed = true;
        self->ReleasePending();
        self->assetKey.clear();
    }
}

float SceneAsyncLoader::Progress() {
    const float request = async ? async->progress() : 0.0f;
    // The bundle counts for 0.3 and the scene for 0.7: a finished bundle and a half-loaded scene
    // give 0.3 + 0.35 = 0.65. The maximum below keeps the shown value from falling.
    const float value = assetLoader ? 0.3f * assetLoader->progress + 0.7f * request : request;
    lastShowProgress = std::max(lastShowProgress, value);
    return lastShowProgress;
}

bool SceneAsyncLoader::IsDone() {
    if (failed) return true;
    if (!async || !async->isDone()) return false;
    // Clearing the key at the end makes the handover happen once, however often IsDone is polled.
    if (!assetKey.empty()) {
        auto scene = async->scene() ? async->scene() : engine::SceneManager::GetSceneByName(sceneName);
        RecordRoots(assetKey, scene);
        ReleasePending();
        assetKey.clear();
    }
    return true;
}

void SceneAsyncLoader::Dispose() {
    // A routine still running sees this flag at its next check and ends before asking for the
    // scene.
    disposed = true;
    assetLoader.reset();
    async.reset();
    ReleasePending();
}

}  // namespace Base
