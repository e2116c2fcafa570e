/*
 * Keeps the process-wide list of loaded scenes, the active one and a separate kept scene, and
 * maintains each scene's ordered list of root objects. Scenes own their roots through shared
 * pointers, while a root points back with a raw pointer, so adding and removing roots must update
 * both sides. Unloading takes a scene out of the registry first and then destroys its roots one at
 * a time.
 */
#include "platform/engine/scene/Scene.h"

#include <algorithm>
#include <utility>

#include "platform/engine/core/Console.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

struct Registry {
    std::vector<std::shared_ptr<Scene>> loaded;
    std::shared_ptr<Scene> active;
    std::shared_ptr<Scene> kept;
    int nextHandle = 1;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // objects may still be released during shutdown
    return *registry;
}

}  // namespace

Scene::Scene(std::string name, int handle, PassKey) : name_(std::move(name)), handle_(handle) {}

// Roots can be held elsewhere and outlive the scene, so their raw back pointers are cleared here.
Scene::~Scene() {
    for (const std::shared_ptr<SceneObject>& root : roots_) root->scene_ = nullptr;
}

void Scene::AddRoot(std::shared_ptr<SceneObject> obj, int index) {
    obj->scene_ = this;
    // An index outside the current roots appends: with three roots, -1 and 3 both go to the end,
    // while 1 inserts before the second.
    if (index < 0 || index >= rootCount())
        roots_.push_back(std::move(obj));
    else
        roots_.insert(roots_.begin() + index, std::move(obj));
}

std::shared_ptr<SceneObject> Scene::RemoveRoot(const SceneObject* obj) {
    const int i = RootIndex(obj);
    if (i < 0) return nullptr;
    // Moved out before the erase, so the object stays alive while its link is cleared and passes
    // to the caller.
    std::shared_ptr<SceneObject> removed = std::move(roots_[static_cast<size_t>(i)]);
    roots_.erase(roots_.begin() + i);
    removed->scene_ = nullptr;
    return removed;
}

int Scene::RootIndex(const SceneObject* obj) const {
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == obj) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<Scene> SceneManager::CreateScene(std::string name) {
    Registry& r = TheRegistry();
    auto scene = std::make_shared<Scene>(std::move(name), r.nextHandle++, Scene::PassKey{});
    r.loaded.push_back(scene);
    return scene;
}

std::shared_ptr<Scene> SceneManager::GetActiveScene() {
    Registry& r = TheRegistry();
    // CreateScene also registers the scene as loaded, so the active scene made here is counted and
    // found by name.
    if (!r.active) r.active = CreateScene("Untitled");
    return r.active;
}

bool SceneManager::SetActiveScene(const std::shared_ptr<Scene>& scene) {
    Registry& r = TheRegistry();
    if (!scene || !scene->loaded_ || scene == r.kept) {
        Console::LogError("SetActiveScene: the scene is not loaded");
        return false;
    }
    r.active = scene;
    return true;
}

bool SceneManager::UnloadScene(const std::shared_ptr<Scene>& scene) {
    Registry& r = TheRegistry();
    if (!scene || !scene->loaded_ || scene == r.kept) {
        Console::LogError("UnloadScene: the scene is not loaded or cannot be unloaded");
        return false;
    }
    if (r.loaded.size() == 1) {
        Console::LogError("UnloadScene: '" + scene->name() + "' is the last loaded scene");
        return false;
    }
    // The size check above leaves at least one scene after this erase, so front() below is valid.
    r.loaded.erase(std::find(r.loaded.begin(), r.loaded.end(), scene));
    // Switch first: objects made during the teardown callbacks belong to the new active scene.
    if (r.active == scene) r.active = r.loaded.front();
    // From here on, callbacks that try to activate this scene, unload it again or move objects
    // into it are refused.
    scene->loaded_ = false;
    // Destroying a root removes it from the list; callbacks may add more.
    while (!scene->roots_.empty()) {
        const std::shared_ptr<SceneObject> root = scene->roots_.front();
        Object::DestroyImmediate(root);
        // If the root is still in front after its destruction, it is taken out by hand so that the
        // loop moves on.
        if (!scene->roots_.empty() && scene->roots_.front() == root) scene->RemoveRoot(root.get());
    }
    return true;
}

int SceneManager::sceneCount() {
    GetActiveScene();
    return static_cast<int>(TheRegistry().loaded.size());
}

std::shared_ptr<Scene> SceneManager::GetSceneAt(int index) {
    if (index < 0 || index >= sceneCount()) return nullptr;
    return TheRegistry().loaded[static_cast<size_t>(index)];
}

std::shared_ptr<Scene> SceneManager::GetSceneByName(std::string_view name) {
    for (const std::shared_ptr<Scene>& s : TheRegistry().loaded)
        if (s->name() == name) return s;
    return nullptr;
}

std::shared_ptr<Scene> SceneManager::keptScene() {
    Registry& r = TheRegistry();
    // Left out of the loaded list, so the count, index and name lookups pass it over; its handle
    // comes from the same counter.
    if (!r.kept) r.kept = std::make_shared<Scene>("DontDestroyOnLoad", r.nextHandle++, Scene::PassKey{});
    return r.kept;
}

bool SceneManager::MoveGameObjectToScene(const std::shared_ptr<SceneObject>& obj, const std::shared_ptr<Scene>& scene) {
    if (!obj || obj->IsDestroyed() || !scene || !scene->loaded_) {
        Console::LogError("MoveGameObjectToScene: needs a live object and a loaded scene");
        return false;
    }
    if (obj->transform()->parent_ != nullptr) {
        Console::LogError("MoveGameObjectToScene: '" + obj->name() + "' is not a root object");
        return false;
    }
    // Returning early keeps the object's place among the roots, which removing and adding again
    // would lose.
    if (obj->scene_ == scene.get()) return true;
    std::shared_ptr<SceneObject> keep = obj->scene_ ? obj->scene_->RemoveRoot(obj.get()) : obj;
    scene->AddRoot(keep ? keep : obj);
    return true;
}

}  // namespace engine
