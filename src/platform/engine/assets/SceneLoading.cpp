// Loading scenes out of bundles: the SceneManager operations declared with the scene registry.
#include <map>
#include <utility>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/core/MainThreadQueue.h"
#include "platform/engine/assets/ObjectTree.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/SceneObject.h"

namespace engine {
namespace {

// Ids start at 1, which leaves 0 free to mean that no listener was added. The map is ordered by
// id, so listeners hear in the order they were added.
struct Listeners {
    std::map<int, SceneManager::SceneLoadedListener> byId;
    int nextId = 1;
};

Listeners& TheListeners() {
    static auto* listeners = new Listeners;
    return *listeners;
}

void Notify(const std::shared_ptr<Scene>& scene, LoadSceneMode mode) {
    // A listener may remove itself (or others) while hearing.
    const auto snapshot = TheListeners().byId;
    // Because the loop walks the copy, a listener removed during this round may still be called in
    // it, and one added now first hears the next scene.
    for (const auto& [id, fn] : snapshot) {
        // Exceptions stop here, so one failing listener neither silences those after it nor keeps
        // Activate from returning its scene.
        try {
            fn(scene, mode);
        } catch (const std::exception& e) {
            Console::LogException(std::string("scene loaded listener: ") + e.what());
        } catch (...) {
            Console::LogException("scene loaded listener: unknown exception");
        }
    }
}

// Gives the caller an immediate answer. The bundles can change before the posted task runs, so
// Prepare searches for the scene again.
bool Available(std::string_view name, const char* what) {
    for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles())
        if (bundle->isStreamedSceneAssetBundle() && bundle->Contains(name)) return true;
    Console::LogError(std::string(what) + ": scene '" + std::string(name) +
                      "' is not in any loaded bundle; load its bundle first");
    return false;
}

}  // namespace

std::shared_ptr<ObjectTree> SceneManager::Prepare(std::string_view name, std::string* sceneName) {
    const std::shared_ptr<AssetBundle> bundle = AssetBundle::FindSceneBundle(name);
    if (!bundle) {
        Console::LogError("LoadScene: scene '" + std::string(name) + "' is not in any loaded bundle");
        return nullptr;
    }
    return bundle->PrepareScene(name, sceneName);
}

// The order is: create the scene, unload the others in Single mode, build the roots, tell the
// listeners. Listeners therefore find the root objects already built.
std::shared_ptr<Scene> SceneManager::Activate(const ObjectTree& tree, const std::string& sceneName, LoadSceneMode mode) {
    std::shared_ptr<Scene> scene = CreateScene(sceneName);
    if (mode == LoadSceneMode::Single) {
        // The new scene becomes active before the old ones go, so the active scene is not one of
        // those unloaded below.
        SetActiveScene(scene);
        // Counting down keeps the indexes still to be visited valid when an unload removes an
        // entry: taking out 3 leaves 0 to 2 where they were.
        for (int i = sceneCount() - 1; i >= 0; --i) {
            const std::shared_ptr<Scene> old = GetSceneAt(i);
            if (old != scene) UnloadScene(old);
        }
    }
    for (const TreeNode& root : tree.roots) {
        BuildObjectTree(tree, root, [&scene](const std::shared_ptr<SceneObject>& obj) {
            // Building an earlier root starts its life cycle, and component code may unload this
            // very scene, so the scene is checked again for each root.
            if (scene->isLoaded()) MoveGameObjectToScene(obj, scene);
        });
    }
    Notify(scene, mode);
    return scene;
}

bool SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    if (!Available(name, "LoadScene")) return false;
    // The name is copied because the caller's view may be gone when the task runs. Returning true
    // means the load is queued, not that it has succeeded.
    MainThreadQueue::Instance().Post([name = std::string(name), mode] {
        std::string sceneName;
        if (const std::shared_ptr<ObjectTree> tree = Prepare(name, &sceneName)) Activate(*tree, sceneName, mode);
    });
    return true;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    if (!Available(name, "LoadSceneAsync")) return nullptr;
    auto op = std::make_shared<SceneLoadOperation>();
    MainThreadQueue::Instance().Post([name = std::string(name), mode, op] {
        std::string sceneName;
        std::shared_ptr<ObjectTree> tree = Prepare(name, &sceneName);
        if (!tree) {
            // The operation is completed on failure too, with no scene set here, so code waiting
            // for it does not wait forever.
            op->Complete();
            return;
        }
        // Progress rests at 0.9 while the prepared tree waits for permission to activate.
        op->SetProgress(0.9f);
        // The activation step: on this frame's successors, once allowed.
        struct Step {
            static void Wait(std::shared_ptr<ObjectTree> t, std::string n, LoadSceneMode m,
                             std::shared_ptr<SceneLoadOperation> o) {
                MainThreadQueue::Instance().Post([t = std::move(t), n = std::move(n), m, o] {
                    // While activation is not allowed the task posts itself again and returns, so
                    // it polls instead of blocking. A named static function is used because it can
                    // call itself.
                    if (!o->allowSceneActivation()) {
                        Wait(t, n, m, o);
                        return;
                    }
                    // The scene is stored before Complete(), so whoever reacts to completion can
                    // already read it.
                    o->scene_ = Activate(*t, n, m);
                    o->Complete();
                });
            }
        };
        Step::Wait(std::move(tree), std::move(sceneName), mode, op);
    });
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(const std::shared_ptr<Scene>& scene) {
    if (!scene || !scene->isLoaded() || scene == keptScene() || sceneCount() <= 1) {
        Console::LogError("UnloadSceneAsync: the scene is not loaded, is the kept scene or is the last one");
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    MainThreadQueue::Instance().Post([scene, op] {
        // The scene may have been unloaded since the request, for example by a second request for
        // it. The operation completes either way.
        if (scene->isLoaded()) UnloadScene(scene);
        op->Complete();
    });
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view name) {
    return UnloadSceneAsync(GetSceneByName(name));
}

int SceneManager::AddSceneLoadedListener(SceneLoadedListener listener) {
    // An empty function is refused with 0, an id that is not given to a listener.
    if (!listener) return 0;
    Listeners& l = TheListeners();
    const int id = l.nextId++;
    l.byId.emplace(id, std::move(listener));
    return id;
}

// Erasing an id that is not in the map does nothing, so passing 0 or removing twice has no effect.
void SceneManager::RemoveSceneLoadedListener(int id) { TheListeners().byId.erase(id); }

}  // namespace engine
