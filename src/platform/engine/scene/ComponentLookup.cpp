/*
 * Finds components by walking a scene object, its descendants or its ancestors and testing their
 * components with a match function. Without `all` the walk ends at the first match and returns it;
 * with `all` the matches are appended in walk order and the return value is null.
 */
#include "platform/engine/scene/ComponentLookup.h"

#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {

std::shared_ptr<Component> FindComponents(const SceneObject* start, ComponentMatcher match, LookupScope scope,
                                          bool includeInactive, std::vector<std::shared_ptr<Component>>* all) {
    if (start == nullptr || match == nullptr) return nullptr;
    // True when the walk can stop at `found`.
    std::shared_ptr<Component> found;
    auto visit = [&](const SceneObject& obj) {
        for (const std::shared_ptr<Component>& c : obj.components()) {
            if (!match(*c)) continue;
            if (all == nullptr) {
                found = c;
                return true;
            }
            all->push_back(c);
        }
        return false;
    };
    switch (scope) {
        // The starting object is searched here whether or not it is active.
        case LookupScope::Self:
            visit(*start);
            break;
        case LookupScope::Children: {
            // Preorder without recursion: children are pushed last to first.
            std::vector<const SceneObject*> stack{start};
            while (!stack.empty()) {
                const SceneObject* obj = stack.back();
                stack.pop_back();
                // Skipping an object leaves out its whole subtree, as its children are then not
                // pushed.
                if (obj->IsDestroyed() || (!includeInactive && !obj->activeInHierarchy())) continue;
                if (visit(*obj)) break;
                const auto& children = obj->transform_->children_;
                // With children A and B, B is pushed first, so A and its descendants are visited
                // before B.
                for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
            }
            break;
        }
        case LookupScope::Parents:
            for (const Transform* t = start->transform_.get(); t != nullptr; t = t->parent_) {
                const SceneObject* obj = t->owner_;
                if (obj == nullptr) break;
                // An inactive ancestor is passed over, but the climb goes on above it.
                if ((includeInactive || obj->activeInHierarchy()) && visit(*obj)) break;
            }
            break;
    }
    return found;
}

// An unknown name gives a null matcher, which FindComponents answers with null.
ComponentMatcher MatcherForTypeName(std::string_view typeName) {
    const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find(typeName);
    return info ? info->matches : nullptr;
}

}  // namespace engine
