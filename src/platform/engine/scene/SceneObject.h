#pragma once
// A scene object: a named, layered node of a scene with a transform and components.
//
// Activity: an object is active in the hierarchy when it and all its parents are active. Changes
// of that state reach the object's behaviours (Awake/OnEnable/OnDisable) for the whole subtree,
// after the flags of the whole subtree are up to date.
//
// A new object has a plain transform; adding a UI rectangle (RectTransform) replaces it.
// A new object is a root of the active scene. Find() searches, by name or path, the active
// objects of every loaded scene and of the kept objects (DontDestroyOnLoad).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/ComponentLookup.h"
#include "platform/engine/core/Object.h"

namespace engine {

class Scene;
class Transform;

class SceneObject : public Object, public ComponentLookup<SceneObject> {
    struct PassKey {};

public:
    static std::shared_ptr<SceneObject> Create(std::string name = "New Object");
    SceneObject(std::string name, PassKey);
    ~SceneObject() override;

    const std::shared_ptr<Transform>& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // 0-31; see Layers for the names. Other values are refused (logged).
    int layer() const { return layer_; }
    bool SetLayer(int layer);

    // The scene of the object's root (the kept scene after DontDestroyOnLoad).
    std::shared_ptr<Scene> scene() const;

    template <class T>
    std::shared_ptr<T> AddComponent() {
        return std::static_pointer_cast<T>(Attach(std::make_shared<T>()));
    }
    // By registered type name; null (logged) for an unknown name or a type that cannot be added.
    std::shared_ptr<Component> AddComponent(std::string_view typeName);
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Calls the handler for `method` on every component of this object that has one; returns how
    // many did. Main thread.
    int SendMessage(const std::string& method, const std::string& argument = {});

    // "name" finds the first active object with that name; "a/b" the first active b that is a
    // child of an object named a; "/a/b" the same with a a root. Null if none.
    static std::shared_ptr<SceneObject> Find(std::string_view nameOrPath);
    // Keeps a root object (and its subtree) through scene unloads. A component means its object.
    static void DontDestroyOnLoad(Object* target);

    const SceneObject* LookupStart() const { return this; }

protected:
    void OnDestroyObject() override;

private:
    friend class Transform;
    friend class SceneManager;
    friend class Scene;
    friend class Behaviour;
    friend class Component;
    friend std::shared_ptr<Component> FindComponents(const SceneObject*, ComponentMatcher, LookupScope, bool,
                                                     std::vector<std::shared_ptr<Component>>*);
    std::shared_ptr<Component> Attach(std::shared_ptr<Component> component);
    // Adding a transform: a more specific kind replaces the plain one; the kind it has already is
    // given back; anything else is refused (logged).
    std::shared_ptr<Component> TakeTransform(std::shared_ptr<Transform> t);
    // Recomputes activity below (and at) this object and tells the affected behaviours.
    void PropagateActivity();

    std::shared_ptr<Transform> transform_;
    std::vector<std::shared_ptr<Component>> components_;  // transform_ first
    Scene* scene_ = nullptr;                              // set while a root
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool tearingDown_ = false;  // inside the destruction of this object or of a parent
};

}  // namespace engine
