#pragma once
// Scenes and the registry of loaded scenes.
//
// There is always an active scene (an empty one is made when none exists) and, apart from the
// loaded scenes, one scene of kept objects that is never unloaded. New scene objects become roots
// of the active scene. Unloading a scene destroys its roots at once; kept objects stay.
//
// Loading scenes from bundles: a scene is an asset of a loaded streamed scene bundle, named by
// its full name, its name below the asset root, either without extension, or its bare file name
// ("Login"); the new scene is called by its file name. LoadScene does its work at the start of
// the next frame (the main-thread queue's drain, before Start), as the engine does; LoadSceneAsync
// prepares the scene (parse, asset references) on the next frame (progress 0.9), then activates
// it on the first frame on which allowSceneActivation holds (done, progress 1). Single mode first
// unloads every loaded scene (kept objects stay), then builds the new one as the active scene;
// Additive adds it beside the others and leaves the active scene as it is. The scene-loaded
// listeners hear every finished load, after the new objects' Awake and OnEnable.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/core/AsyncOperation.h"

namespace engine {

class SceneObject;
class Scene;
struct ObjectTree;

enum class LoadSceneMode { Single, Additive };

class SceneLoadOperation : public AsyncOperation {
public:
    // While false the load stops at progress 0.9, ready, until it is set.
    bool allowSceneActivation() const { return allowActivation_; }
    void SetAllowSceneActivation(bool allow) { allowActivation_ = allow; }
    // The new scene once done; null if the load failed.
    const std::shared_ptr<Scene>& scene() const { return scene_; }

private:
    friend class SceneManager;
    bool allowActivation_ = true;
    std::shared_ptr<Scene> scene_;
};

class Scene : public std::enable_shared_from_this<Scene> {
    struct PassKey {};

public:
    Scene(std::string name, int handle, PassKey);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    const std::string& name() const { return name_; }
    // Unique per scene made in this process.
    int handle() const { return handle_; }
    bool isLoaded() const { return loaded_; }
    int rootCount() const { return static_cast<int>(roots_.size()); }
    const std::vector<std::shared_ptr<SceneObject>>& GetRootGameObjects() const { return roots_; }

private:
    friend class SceneManager;
    friend class SceneObject;
    friend class Transform;
    void AddRoot(std::shared_ptr<SceneObject> obj, int index = -1);
    // The removed root, or null if it was not one.
    std::shared_ptr<SceneObject> RemoveRoot(const SceneObject* obj);
    int RootIndex(const SceneObject* obj) const;

    std::string name_;
    int handle_;
    bool loaded_ = true;
    std::vector<std::shared_ptr<SceneObject>> roots_;
};

class SceneManager {
public:
    // A new empty scene, loaded but not active.
    static std::shared_ptr<Scene> CreateScene(std::string name);
    static std::shared_ptr<Scene> GetActiveScene();
    // False (logged) for a scene that is not loaded.
    static bool SetActiveScene(const std::shared_ptr<Scene>& scene);
    // Destroys the scene's roots now and forgets the scene. The active scene passes to the
    // first other loaded scene. False (logged) for the last loaded scene, the kept scene or one
    // not loaded.
    static bool UnloadScene(const std::shared_ptr<Scene>& scene);
    static int sceneCount();
    static std::shared_ptr<Scene> GetSceneAt(int index);
    static std::shared_ptr<Scene> GetSceneByName(std::string_view name);
    // The scene of objects kept through unloads.
    static std::shared_ptr<Scene> keptScene();
    // Moves a root object to another loaded scene; false (logged) for a child or an unloaded scene.
    static bool MoveGameObjectToScene(const std::shared_ptr<SceneObject>& obj, const std::shared_ptr<Scene>& scene);

    // False (logged) when no loaded bundle holds the scene; the load itself runs next frame.
    static bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Null (logged) when no loaded bundle holds the scene.
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name,
                                                              LoadSceneMode mode = LoadSceneMode::Single);
    // Unloads at the next frame. Null (logged) for a scene that is not loaded, the kept scene or
    // the last loaded scene.
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::shared_ptr<Scene>& scene);
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);

    using SceneLoadedListener = std::function<void(const std::shared_ptr<Scene>& scene, LoadSceneMode mode)>;
    // Returns an id for RemoveSceneLoadedListener.
    static int AddSceneLoadedListener(SceneLoadedListener listener);
    static void RemoveSceneLoadedListener(int id);

private:
    // Finds and prepares a scene of a loaded bundle; null (logged) when there is none.
    static std::shared_ptr<ObjectTree> Prepare(std::string_view name, std::string* sceneName);
    // Builds a prepared scene now.
    static std::shared_ptr<Scene> Activate(const ObjectTree& tree, const std::string& sceneName, LoadSceneMode mode);
};

}  // namespace engine
