#pragma once
// Finding components by type on a scene object, its children or its parents.
//
// Scene objects and components both offer these lookups (a component searches from its own scene
// object). The templates only pick the type test; the walk itself is one non-template function,
// so each lookup costs the build one tiny instantiation.
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class Component;
class SceneObject;

using ComponentMatcher = bool (*)(const Component&);
template <class T>
bool IsComponentOf(const Component& c) {
    if constexpr (std::is_same_v<T, Component>)
        return true;
    else
        return dynamic_cast<const T*>(&c) != nullptr;
}

enum class LookupScope { Self, Children, Parents };

// The walk: from `start` over the scope, preorder for children, nearest first for parents.
// Objects not active in the hierarchy are skipped (with their subtrees) unless includeInactive;
// the Self scope ignores activity. `all` null: stop at the first match and return it.
std::shared_ptr<Component> FindComponents(const SceneObject* start, ComponentMatcher match, LookupScope scope,
                                          bool includeInactive, std::vector<std::shared_ptr<Component>>* all);
// The type test registered for a type name (ComponentRegistry), or null.
ComponentMatcher MatcherForTypeName(std::string_view typeName);

template <class Self>
class ComponentLookup {
public:
    template <class T>
    std::shared_ptr<T> GetComponent() const {
        return std::dynamic_pointer_cast<T>(FindComponents(Start(), &IsComponentOf<T>, LookupScope::Self, true, nullptr));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> GetComponents() const {
        return Collect<T>(LookupScope::Self, true);
    }
    template <class T>
    std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
        return std::dynamic_pointer_cast<T>(
            FindComponents(Start(), &IsComponentOf<T>, LookupScope::Children, includeInactive, nullptr));
    }
    template <class T>
    std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
        return Collect<T>(LookupScope::Children, includeInactive);
    }
    template <class T>
    std::shared_ptr<T> GetComponentInParent(bool includeInactive = false) const {
        return std::dynamic_pointer_cast<T>(
            FindComponents(Start(), &IsComponentOf<T>, LookupScope::Parents, includeInactive, nullptr));
    }

    // The same by registered type name; nothing when the name is not registered.
    std::shared_ptr<Component> GetComponent(std::string_view typeName) const {
        return ByName(typeName, LookupScope::Self, true);
    }
    std::vector<std::shared_ptr<Component>> GetComponents(std::string_view typeName) const {
        return AllByName(typeName, LookupScope::Self, true);
    }
    std::shared_ptr<Component> GetComponentInChildren(std::string_view typeName, bool includeInactive = false) const {
        return ByName(typeName, LookupScope::Children, includeInactive);
    }
    std::vector<std::shared_ptr<Component>> GetComponentsInChildren(std::string_view typeName,
                                                                    bool includeInactive = false) const {
        return AllByName(typeName, LookupScope::Children, includeInactive);
    }
    std::shared_ptr<Component> GetComponentInParent(std::string_view typeName, bool includeInactive = false) const {
        return ByName(typeName, LookupScope::Parents, includeInactive);
    }

protected:
    ~ComponentLookup() = default;

private:
    const SceneObject* Start() const { return static_cast<const Self*>(this)->LookupStart(); }
    template <class T>
    std::vector<std::shared_ptr<T>> Collect(LookupScope scope, bool includeInactive) const {
        std::vector<std::shared_ptr<Component>> found;
        FindComponents(Start(), &IsComponentOf<T>, scope, includeInactive, &found);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(found.size());
        for (auto& c : found) out.push_back(std::dynamic_pointer_cast<T>(c));
        return out;
    }
    std::shared_ptr<Component> ByName(std::string_view typeName, LookupScope scope, bool includeInactive) const {
        const ComponentMatcher m = MatcherForTypeName(typeName);
        return m ? FindComponents(Start(), m, scope, includeInactive, nullptr) : nullptr;
    }
    std::vector<std::shared_ptr<Component>> AllByName(std::string_view typeName, LookupScope scope,
                                                      bool includeInactive) const {
        std::vector<std::shared_ptr<Component>> found;
        if (const ComponentMatcher m = MatcherForTypeName(typeName)) FindComponents(Start(), m, scope, includeInactive, &found);
        return found;
    }
};

}  // namespace engine
