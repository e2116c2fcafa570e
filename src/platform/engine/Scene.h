#pragma once
// Scenes and the registry of loaded scenes.
//
// There is always an active scene (an empty one is made when none exists) and, apart from the
// loaded scenes, one scene of kept objects that is never unloaded. New scene objects become roots
// of the active scene. Unloading a scene destroys its roots at once; kept objects stay. Loading
// scenes from bundles builds on CreateScene. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SceneObject;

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
};

}  // namespace engine
