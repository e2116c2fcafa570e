#pragma once
// An object template: a stored tree of scene objects with their components and field values,
// loaded from a bundle (type "GameObject") and made into scene objects by Instantiate. Asset
// references in its fields were resolved when it was loaded and are held by the template.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/core/Object.h"

namespace engine {

struct ObjectTree;

class GameObjectTemplate : public Object {
    struct PassKey {};

public:
    static constexpr std::string_view kTypeName = "GameObject";
    static std::shared_ptr<GameObjectTemplate> Create(std::string name, std::shared_ptr<const ObjectTree> tree);
    // From a template's JSON text; asset references are looked up in the loaded bundles. Null
    // (and *error) for text that is not a template.
    static std::shared_ptr<GameObjectTemplate> FromJson(std::string name, std::string_view json, std::string* error);
    GameObjectTemplate(std::string name, std::shared_ptr<const ObjectTree> tree, PassKey);
    ~GameObjectTemplate() override;

    const std::shared_ptr<const ObjectTree>& tree() const { return tree_; }

protected:
    void OnDestroyObject() override { tree_.reset(); }

private:
    std::shared_ptr<const ObjectTree> tree_;
};

}  // namespace engine
