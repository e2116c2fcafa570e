/*
 * Implements the scene object: its components, its active state within the hierarchy, lookup by
 * name or path, and its destruction. The transform is both the first component and the link to
 * parent and children, so tree walks go through it. Activity changes and teardown both gather the
 * affected objects first and run callbacks afterwards, over copies of the component lists, because
 * a callback may alter the tree or the components. Only an object without a parent is held by a
 * scene; others find their scene through their topmost ancestor.
 */
#include "platform/engine/scene/SceneObject.h"

#include <typeinfo>
#include <utility>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

// Lists a parent before its children, depth first. The shared pointers keep every listed object
// alive while callbacks run over the list.
void CollectTree(SceneObject& obj, std::vector<std::shared_ptr<SceneObject>>& out) {
    out.push_back(std::static_pointer_cast<SceneObject>(obj.shared_from_this()));
    const Transform& t = *obj.transform();
    for (int i = 0; i < t.childCount(); ++i) CollectTree(*t.GetChild(i)->gameObject(), out);
}

// The first active object below (and at) `obj` with that name.
std::shared_ptr<SceneObject> FindActiveByName(const std::shared_ptr<SceneObject>& obj, std::string_view name) {
    // An inactive object ends the search of its whole branch, since nothing below it can be active
    // in the hierarchy.
    if (!obj->activeInHierarchy()) return nullptr;
    if (obj->name() == name) return obj;
    const Transform& t = *obj->transform();
    for (int i = 0; i < t.childCount(); ++i)
        if (auto found = FindActiveByName(t.GetChild(i)->gameObject(), name)) return found;
    return nullptr;
}

// `start` itself for an empty rest, else the active object at `rest` below it.
std::shared_ptr<SceneObject> Descend(const std::shared_ptr<SceneObject>& start, std::string_view rest) {
    if (rest.empty()) return start;
    const std::shared_ptr<Transform> t = start->transform()->Find(rest);
    if (!t) return nullptr;
    std::shared_ptr<SceneObject> obj = t->gameObject();
    // Checking the end of the path is enough: an inactive object on the way down would make this
    // one inactive too.
    return obj && obj->activeInHierarchy() ? obj : nullptr;
}

// Depth-first over active objects named `first`, returning the first one with `rest` below it.
std::shared_ptr<SceneObject> FindPath(const std::shared_ptr<SceneObject>& obj, std::string_view first,
                                      std::string_view rest) {
    if (!obj->activeInHierarchy()) return nullptr;
    // A name match without the rest below it does not end the search. For "A/B", an A that has no
    // B is passed over and its descendants are still tried as A.
    if (obj->name() == first)
        if (auto found = Descend(obj, rest)) return found;
    const Transform& t = *obj->transform();
    for (int i = 0; i < t.childCount(); ++i)
        if (auto found = FindPath(t.GetChild(i)->gameObject(), first, rest)) return found;
    return nullptr;
}

}  // namespace

SceneObject::SceneObject(std::string name, PassKey) : Object(std::move(name)) {}

std::shared_ptr<SceneObject> SceneObject::Create(std::string name) {
    auto obj = std::make_shared<SceneObject>(std::move(name), PassKey{});
    auto t = std::make_shared<Transform>();
    t->owner_ = obj.get();
    obj->transform_ = t;
    // The transform goes in first and stays at the front; TakeTransform relies on that when it
    // replaces the front entry.
    obj->components_.push_back(std::move(t));
    SceneManager::GetActiveScene()->AddRoot(obj);
    return obj;
}

SceneObject::~SceneObject() {
    // Holders of our components or children may outlive us: leave them no dangling links.
    for (const std::shared_ptr<Component>& c : components_) c->owner_ = nullptr;
    if (transform_) {
        for (const std::shared_ptr<SceneObject>& child : transform_->children_) child->transform_->parent_ = nullptr;
        transform_->children_.clear();
    }
}

void SceneObject::SetActive(bool active) {
    if (IsDestroyed() || activeSelf_ == active) return;
    activeSelf_ = active;
    PropagateActivity();
}

void SceneObject::PropagateActivity() {
    // Flags first for the whole subtree, callbacks after, so that a callback sees a settled tree.
    std::vector<std::shared_ptr<SceneObject>> changed;
    auto collect = [&changed](auto& self, SceneObject& obj) -> void {
        const Transform* parent = obj.transform_->parent_;
        // The parent's flag is already up to date, because the walk sets it before visiting
        // children. An object with its own flag on under an inactive parent gets false.
        const bool now = obj.activeSelf_ && (parent == nullptr || parent->owner_->activeInHierarchy_);
        // An unchanged result ends the walk here: the children depend on this value and their own
        // flags, neither of which has moved.
        if (now == obj.activeInHierarchy_) return;
        obj.activeInHierarchy_ = now;
        changed.push_back(std::static_pointer_cast<SceneObject>(obj.shared_from_this()));
        for (const std::shared_ptr<SceneObject>& child : obj.transform_->children_) self(self, *child);
    };
    collect(collect, *this);
    for (const std::shared_ptr<SceneObject>& obj : changed) {
        // The copy keeps the loop valid if a callback adds or removes components; the owner check
        // skips those detached in the meantime.
        const std::vector<std::shared_ptr<Component>> snapshot = obj->components_;
        for (const std::shared_ptr<Component>& c : snapshot)
            if (c->owner_ == obj.get()) c->OnActivityChanged();
    }
}

bool SceneObject::SetLayer(int layer) {
    // A rejected value leaves the current layer as it was.
    if (layer < 0 || layer > 31) {
        Console::LogError("SetLayer: layer " + std::to_string(layer) + " is outside 0-31 (object '" + name() + "')");
        return false;
    }
    layer_ = layer;
    return true;
}

// Climbs to the topmost transform and reads the scene link there, so a child needs no link of its
// own. The result is null when the top has no owner or no scene.
std::shared_ptr<Scene> SceneObject::scene() const {
    const Transform* t = transform_.get();
    while (t->parent_ != nullptr) t = t->parent_;
    const Scene* s = t->owner_ ? t->owner_->scene_ : nullptr;
    return s ? std::const_pointer_cast<Scene>(s->shared_from_this()) : nullptr;
}

std::shared_ptr<Component> SceneObject::Attach(std::shared_ptr<Component> component) {
    if (!component) return nullptr;
    if (IsDestroyed() || IsDestroying() || tearingDown_) {
        Console::LogError("AddComponent: object '" + name() + "' is destroyed");
        return nullptr;
    }
    // A transform never joins the list as an extra component; it either replaces the present one
    // or is refused.
    if (auto t = std::dynamic_pointer_cast<Transform>(component)) return TakeTransform(std::move(t));
    // Owner and list entry are set before the callback, so the component is fully attached when it
    // first learns of its activity.
    component->owner_ = this;
    components_.push_back(component);
    component->OnActivityChanged();
    return component;
}

std::shared_ptr<Component> SceneObject::TakeTransform(std::shared_ptr<Transform> t) {
    Transform& old = *transform_;
    // The types are compared exactly, so a derived transform does not count as plain. Adding a
    // derived kind over a plain one replaces it, adding the same derived kind again returns the
    // present one, and a plain one or a second, different kind is refused.
    const bool plain = typeid(*t) == typeid(Transform);
    if (!plain && typeid(*t) == typeid(old)) return transform_;
    if (plain || typeid(old) != typeid(Transform)) {
        Console::LogError("AddComponent: object '" + name() + "' already has its transform");
        return nullptr;
    }
    // A transform of a more specific kind (a UI rectangle) takes the plain one's place, with its
    // pose, parent and children; holders of the old one see it destroyed.
    t->owner_ = this;
    t->parent_ = old.parent_;
    t->children_ = std::move(old.children_);
    old.children_.clear();
    // Children hold raw parent pointers, which must leave the old transform before it is
    // destroyed.
    for (const std::shared_ptr<SceneObject>& child : t->children_) child->transform_->parent_ = t.get();
    t->localRotation_ = old.localRotation_;
    t->localScale_ = old.localScale_;
    const Vector3 position = old.localPosition_;
    old.parent_ = nullptr;
    old.owner_ = nullptr;
    // Holds the old transform through the two assignments below, which drop the object's own
    // references to it; it is destroyed only once the new one is in place.
    const std::shared_ptr<Transform> keep = transform_;
    transform_ = t;
    components_.front() = t;
    t->SetLocalPosition(position);  // after the parent link: derived values follow the pose
    keep->DestroyNow();
    return t;
}

std::shared_ptr<Component> SceneObject::AddComponent(std::string_view typeName) {
    const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find(typeName);
    if (info == nullptr || info->create == nullptr) {
        Console::LogError("AddComponent: '" + std::string(typeName) + "' is not a component type that can be added");
        return nullptr;
    }
    return Attach(info->create());
}

int SceneObject::SendMessage(const std::string& method, const std::string& argument) {
    int handled = 0;
    // Handlers may add or remove components while the message goes round; one added now does not
    // get this message.
    const std::vector<std::shared_ptr<Component>> snapshot = components_;
    for (const std::shared_ptr<Component>& c : snapshot)
        if (c->HandleMessage(method, argument)) ++handled;
    return handled;
}

// A leading slash limits the first name to scene roots; without it the first name may match at any
// depth. "/A/B/C" splits into first "A" and rest "B/C", while "/", "A/" and an empty string find
// nothing.
std::shared_ptr<SceneObject> SceneObject::Find(std::string_view nameOrPath) {
    if (nameOrPath.empty()) return nullptr;
    const bool rooted = nameOrPath.front() == '/';
    if (rooted) nameOrPath.remove_prefix(1);
    const size_t slash = nameOrPath.find('/');
    const std::string_view first = nameOrPath.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
    if (first.empty() || (slash != std::string_view::npos && rest.empty())) return nullptr;

    // Loaded scenes are searched in load order and the kept scene last, so a loaded object wins
    // over a kept one of the same name.
    std::vector<std::shared_ptr<Scene>> scenes;
    for (int i = 0; i < SceneManager::sceneCount(); ++i) scenes.push_back(SceneManager::GetSceneAt(i));
    scenes.push_back(SceneManager::keptScene());
    for (const std::shared_ptr<Scene>& s : scenes) {
        for (const std::shared_ptr<SceneObject>& root : s->GetRootGameObjects()) {
            std::shared_ptr<SceneObject> found;
            if (rooted)
                found = root->activeInHierarchy() && root->name() == first ? Descend(root, rest) : nullptr;
            else if (rest.empty())
                found = FindActiveByName(root, first);
            else
                found = FindPath(root, first, rest);
            if (found) return found;
        }
    }
    return nullptr;
}

void SceneObject::DontDestroyOnLoad(Object* target) {
    // The target may be an object or one of its components; a component stands for its owner, and
    // a detached one gives null and the warning.
    SceneObject* obj = dynamic_cast<SceneObject*>(target);
    if (obj == nullptr)
        if (const auto* c = dynamic_cast<const Component*>(target)) obj = c->owner_;
    if (obj == nullptr || obj->IsDestroyed()) {
        Console::LogWarning("DontDestroyOnLoad: no live scene object given");
        return;
    }
    // Scenes hold roots only, so a child cannot be kept apart from its parent.
    if (obj->transform_->parent_ != nullptr) {
        Console::LogWarning("DontDestroyOnLoad: '" + obj->name() + "' is not a root object");
        return;
    }
    SceneManager::MoveGameObjectToScene(std::static_pointer_cast<SceneObject>(obj->shared_from_this()),
                                        SceneManager::keptScene());
}

void SceneObject::OnDestroyObject() {
    if (tearingDown_) {
        // Part of a parent's destruction, which has run the callbacks already.
        transform_->DestroyNow();
        return;
    }
    std::vector<std::shared_ptr<SceneObject>> tree;
    // The list also holds this object, so erasing it from its parent or scene further down cannot
    // free it in the middle of the method.
    CollectTree(*this, tree);
    // Marked on the whole tree before any callback: Attach then refuses new components, and
    // descendants destroyed later take the short path above.
    for (const auto& obj : tree) obj->tearingDown_ = true;
    // Every OnDisable before any OnDestroy, while the tree is still whole.
    for (const auto& obj : tree) {
        const std::vector<std::shared_ptr<Component>> snapshot = obj->components_;
        for (const auto& c : snapshot)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) b->Refresh();
    }
    for (const auto& obj : tree) {
        const std::vector<std::shared_ptr<Component>> snapshot = obj->components_;
        // The transform is left for last, as the steps below still need its parent link.
        for (const auto& c : snapshot)
            if (c != obj->transform_) c->DestroyNow();
    }
    // Only the top leaves its place; the destroyed subtree keeps its shape for its holders.
    if (Transform* parent = transform_->parent_) {
        auto& siblings = parent->children_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it)
            if (it->get() == this) {
                siblings.erase(it);
                break;
            }
        transform_->parent_ = nullptr;
    } else if (scene_ != nullptr) {
        scene_->RemoveRoot(this);
    }
    // Descendants go after the top has left its place, by which time their other components are
    // already destroyed.
    for (const auto& obj : tree)
        if (obj.get() != this) obj->DestroyNow();
    transform_->DestroyNow();
}

}  // namespace engine
