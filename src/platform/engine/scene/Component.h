#pragma once
// A component: a piece of behaviour or data attached to one scene object for its whole life.
//
// Components are made by SceneObject::AddComponent (or by type name through ComponentRegistry),
// never on their own. A component answers its scene object's name, can be looked up by type from
// anywhere in its object's hierarchy, and can handle messages sent to its object by method name.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/scene/ComponentLookup.h"
#include "platform/engine/core/Object.h"

namespace engine {

class SceneObject;
class Transform;

class Component : public Object, public ComponentLookup<Component> {
public:
    ~Component() override;

    // Null once the component is destroyed or its object has gone.
    std::shared_ptr<SceneObject> gameObject() const;
    std::shared_ptr<Transform> transform() const;
    // The object's name; a component has none of its own.
    const std::string& name() const override;
    void SetName(std::string name) override;

    // Messages sent to the object by method name reach every component with a handler for it.
    using MessageHandler = std::function<void(const std::string& argument)>;
    void RegisterMessageHandler(const std::string& method, MessageHandler handler);
    void UnregisterMessageHandler(const std::string& method);
    // Calls the handler for `method` if there is one; false when there is none.
    bool HandleMessage(const std::string& method, const std::string& argument);

    const SceneObject* LookupStart() const { return owner_; }

protected:
    Component();
    // The object without taking a reference; null when detached.
    SceneObject* ownerObject() const { return owner_; }
    void OnDestroyObject() override;
    // The object became active or inactive in the hierarchy, or this component was just attached.
    virtual void OnActivityChanged() {}

private:
    friend class SceneObject;
    friend class Transform;
    friend std::shared_ptr<Component> FindComponents(const SceneObject*, ComponentMatcher, LookupScope, bool,
                                                     std::vector<std::shared_ptr<Component>>*);
    struct Handlers;
    SceneObject* owner_ = nullptr;  // cleared by the object when it goes
    std::unique_ptr<Handlers> handlers_;
};

}  // namespace engine
