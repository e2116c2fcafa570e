#pragma once
// Inside the engine only (uses the JSON library): object trees as templates and scenes store
// them, and how they become scene objects.
//
// A node:   {"name": "Root", "active": true, "layer": 0, "id": 1,
//            "transform": {"localPosition": [0, 1, 0], "localRotation": [0, 90, 0], "localScale": [1, 1, 1]},
//            "components": [{"type": "Spinner", "id": 2, "fields": {"speed": 2.5, "target": {"ref": 1},
//                                                                   "skin": {"asset": "UI/skin.mat"}}}],
//            "children": [ ...nodes... ]}
// A template is one node; a scene is {"roots": [ ...nodes... ]}.
// Field values follow the field's kind: bool, integer, number, string, [x, y(, z(, w))] or
// {"x":..}, a quaternion as [x, y, z, w] or Euler degrees [x, y, z], a colour as [r, g, b(, a)] or
// {"r":..}; asset references {"asset": name(, "type": t)} or a bare name, resolved when the
// template is loaded; object references {"ref": id} to a node or component of the same tree (a
// reference to any engine object takes either form); a list of records [{"member": value, ...}]
// with each member's value of the member's kind. Fields are set in the order the type describes
// them. Ids are optional and local to one tree.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sys/Result.h"

namespace engine {

class Object;
class SceneObject;
class Transform;

struct TreeComponent {
    std::string type;
    int64_t id = 0;
    nlohmann::json fields;  // object
};

struct TreeNode {
    std::string name;
    bool active = true;
    int layer = 0;
    int64_t id = 0;
    nlohmann::json transform;  // object of Transform fields, or null
    std::vector<TreeComponent> components;
    std::vector<TreeNode> children;
};

struct ObjectTree {
    std::vector<TreeNode> roots;
    // Resolved asset references by AssetKey(name, type).
    std::map<std::string, std::shared_ptr<Object>> assets;

    static std::string AssetKey(const std::string& name, const std::string& type);
};

// The tree a template (or, with scene, a scene's list of roots) describes, or why the document is
// not one.
sys::Result<ObjectTree> ParseObjectTree(const nlohmann::json& doc, bool scene);

// A finite JSON number as a float; false (out unchanged) for anything else.
bool FiniteFloat(const nlohmann::json& v, float& out);

// Finds an asset by name and type name ("" for any); null when none.
using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& name, const std::string& type)>;
// Resolves every asset reference of the tree's fields into tree.assets; missing ones are logged.
void ResolveTreeAssets(ObjectTree& tree, const AssetResolver& resolve);

// Builds one root node: inactive while components are added and fields set, then `place` runs
// (parent it, move it to its scene), then it takes the node's active flag, so that the life
// cycle starts with every field in place.
using PlaceRoot = std::function<void(const std::shared_ptr<SceneObject>&)>;
std::shared_ptr<SceneObject> BuildObjectTree(const ObjectTree& tree, const TreeNode& root, const PlaceRoot& place);

}  // namespace engine
