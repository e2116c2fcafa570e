#pragma once
// Instantiate: new scene objects from a template, copies of scene objects, copies of assets.
//
// The new tree is built inactive, its components added by registered type name and their fields
// set through the registry's field descriptions, then placed (under `parent`, keeping its local
// values, or as a root of the active scene) and only then activated, so Awake sees every field.
// A copy of a scene object is named "<name>(Clone)"; object references inside the copied subtree
// point to the copies, references outside it stay. Components of types that are not registered
// cannot be copied and are left out (logged). Main thread.
#include <memory>

namespace engine {

class GameObjectTemplate;
class Object;
class SceneObject;
class Transform;

std::shared_ptr<SceneObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                         const std::shared_ptr<Transform>& parent = nullptr);
std::shared_ptr<SceneObject> Instantiate(const std::shared_ptr<SceneObject>& original,
                                         const std::shared_ptr<Transform>& parent = nullptr);
// Any object: a template or scene object as above, a component (its object is copied and the
// copy's matching component returned), a material (a copy). Null (logged) for other objects and
// destroyed ones.
std::shared_ptr<Object> Instantiate(const std::shared_ptr<Object>& original,
                                    const std::shared_ptr<Transform>& parent = nullptr);

}  // namespace engine
