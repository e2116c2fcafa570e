// Object trees: parsing templates and scenes, resolving their asset references, building scene
// objects from them, and copying live scene objects (Instantiate).
//
// Both builds run in two passes over the new tree: first every object and component is made
// (the root inactive, so no life-cycle callback runs yet), then every field is set, so that an
// object reference may point forwards or backwards in the tree. Activation comes last.
#include "platform/engine/assets/ObjectTree.h"
#include "platform/engine/assets/ObjectTreeCheck.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/engine/assets/AssetBundle.h"
#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/assets/GameObjectTemplate.h"
#include "platform/engine/assets/Instantiate.h"
#include "platform/engine/assets/JsonNesting.h"
#include "platform/engine/assets/Material.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

using json = nlohmann::json;
using Field = ComponentRegistry::Field;

// The root has depth 0, so a node at depth 128 still parses and one at 129 fails. The limit is
// applied in ParseNode, and the later recursive walks over TreeNode lean on it.
constexpr int kMaxDepth = 128;  // deeper trees are refused rather than risk the stack

// Used to make asset names compare without regard to case. The cast to unsigned char matters
// because tolower is undefined for a negative char, which bytes of non-ASCII text can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Fills out from j and recurses into the children, one depth higher each time. The first problem
// stops the whole parse: error, which must not be null, gets the reason, and out may be left half
// filled, so callers drop it on false.
bool ParseNode(const json& j, int depth, TreeNode& out, std::string* error) {
    if (depth > kMaxDepth) {
        *error = "the tree is nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    if (!j.is_object()) {
        *error = "a node is not an object";
        return false;
    }
    out.name = j.value("name", std::string("New Object"));
    out.active = j.value("active", true);
    const auto layer = j.find("layer");
    if (layer != j.end()) {
        // The range is tested on the 64-bit value before narrowing to int, so 4294967297 is
        // refused rather than turned into layer 1.
        if (!layer->is_number_integer() || layer->get<int64_t>() < 0 || layer->get<int64_t>() > 31) {
            *error = "node '" + out.name + "': layer must be 0-31";
            return false;
        }
        out.layer = layer->get<int>();
    }
    // An id of 0 stands for having no id. Remember and CollectIds both skip it, so no reference
    // can point at such a node.
    out.id = j.value("id", int64_t{0});
    // A null transform counts as a missing one. out.transform then stays null, which BuildNode
    // takes as nothing to apply.
    if (const auto t = j.find("transform"); t != j.end() && !t->is_null()) {
        if (!t->is_object()) {
            *error = "node '" + out.name + "': transform is not an object";
            return false;
        }
        out.transform = *t;
    }
    if (const auto comps = j.find("components"); comps != j.end()) {
        if (!comps->is_array()) {
            *error = "node '" + out.name + "': components is not a list";
            return false;
        }
        for (const json& c : *comps) {
            const auto type = c.is_object() ? c.find("type") : c.end();
            // The tests run from left to right, so type is dereferenced only once it is known to
            // point at a member.
            if (!c.is_object() || type == c.end() || !type->is_string()) {
                *error = "node '" + out.name + "': a component has no type";
                return false;
            }
            TreeComponent tc;
            tc.type = type->get<std::string>();
            tc.id = c.value("id", int64_t{0});
            // Missing fields become an empty object, so that the later walks can iterate without a
            // special case. An explicit null is refused by the next test, unlike a null transform.
            tc.fields = c.contains("fields") ? c["fields"] : json::object();
            if (!tc.fields.is_object()) {
                *error = "node '" + out.name + "': fields of '" + tc.type + "' are not an object";
                return false;
            }
            out.components.push_back(std::move(tc));
        }
    }
    if (const auto kids = j.find("children"); kids != j.end()) {
        if (!kids->is_array()) {
            *error = "node '" + out.name + "': children is not a list";
            return false;
        }
        for (const json& k : *kids) {
            TreeNode child;
            // The message of the innermost failure is passed up unchanged, so it names the node at
            // fault and not its ancestors.
            if (!ParseNode(k, depth + 1, child, error)) return false;
            out.children.push_back(std::move(child));
        }
    }
    return true;
}

// An asset reference value: {"asset": name, "type": t} or a bare name.
bool AssetReferenceOf(const json& v, std::string& name, std::string& type) {
    // A bare string carries no type, so type comes back empty and the caller has to supply one
    // from the field's description. An empty string is not a reference.
    if (v.is_string()) {
        name = v.get<std::string>();
        type.clear();
        return !name.empty();
    }
    // The type is optional here: without it, or when it is not a string, the reference succeeds
    // with an empty type. Only the asset name is required.
    if (v.is_object()) {
        const auto a = v.find("asset");
        if (a == v.end() || !a->is_string()) return false;
        name = a->get<std::string>();
        const auto t = v.find("type");
        type = t != v.end() && t->is_string() ? t->get<std::string>() : std::string();
        return true;
    }
    return false;
}

// Appends a (name, type) pair for each asset that the components of this node and its descendants
// refer to. Repeats are kept, because the callers put the pairs into a map under AssetKey, where
// equal ones fall together.
void CollectReferences(const TreeNode& node, std::vector<std::pair<std::string, std::string>>& out) {
    const auto explicitReference = [&out](const json& value) {
        std::string name, type;
        if (value.is_object() && AssetReferenceOf(value, name, type)) out.emplace_back(name, type);
    };
    for (const TreeComponent& c : node.components)
        for (const auto& [key, value] : c.fields.items()) {
            // Bare strings are names only for asset fields: take every explicit {"asset": ...},
            // and every string of a field that the registry describes as an asset reference.
            explicitReference(value);
            // A bare name is recorded with the field's described type. For example, "Icon" in a
            // field of type Texture2D ends up under the key "icon|Texture2D", which is the second
            // key that AssetValue tries.
            if (value.is_string())
                for (const Field& f : ComponentRegistry::AllFields(c.type))
                    if (f.name == key && f.kind == FieldKind::AssetReference) out.emplace_back(value.get<std::string>(), f.type);
            // The members of a list of records: explicit references, and bare names of members
            // described as asset references.
            if (value.is_array())
                for (const json& record : value)
                    if (record.is_object())
                        for (const auto& [member, memberValue] : record.items()) {
                            explicitReference(memberValue);
                            // What follows is for bare names. An explicit reference is an object
                            // and was already taken by the call above, so it is not recorded
                            // twice.
                            if (!memberValue.is_string()) continue;
                            for (const Field& f : ComponentRegistry::AllFields(c.type))
                                if (f.name == key)
                                    for (const auto& m : f.recordMembers)
                                        if (m.name == member && m.kind == FieldKind::AssetReference)
                                            out.emplace_back(memberValue.get<std::string>(), m.type);
                        }
        }
    for (const TreeNode& child : node.children) CollectReferences(child, out);
}

// n numbers from [a, b, ...] or {"x": a, ...} (names given); missing trailing ones from `fill`.
bool Numbers(const json& v, size_t minCount, size_t maxCount, const char* const* names, float* out) {
    // A list may be shorter than maxCount. Slots past its end keep what the caller put into out
    // beforehand: the colour [1, 0, 0] writes three numbers and leaves the prefilled alpha of 1.
    if (v.is_array()) {
        if (v.size() < minCount || v.size() > maxCount) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (!FiniteFloat(v[i], out[i])) return false;
        return true;
    }
    if (v.is_object()) {
        // The first minCount names must be present, while later ones may be absent and leave their
        // slot as the caller filled it. Keys that are not in names are ignored.
        for (size_t i = 0; i < maxCount; ++i) {
            const auto it = v.find(names[i]);
            if (it == v.end()) {
                if (i < minCount) return false;
                continue;
            }
            if (!FiniteFloat(*it, out[i])) return false;
        }
        return true;
    }
    return false;
}

using IdMap = std::unordered_map<int64_t, std::shared_ptr<Object>>;

// Looks the reference up among the assets already stored in the tree and loads nothing itself.
// When the asset is not there, out becomes a null pointer and the result is false, so ApplyFields
// warns and leaves the field as it was.
bool AssetValue(const json& v, const std::string& fieldType, const ObjectTree& tree, FieldValue& out) {
    std::string name, type;
    if (!AssetReferenceOf(v, name, type)) return false;
    auto it = tree.assets.find(ObjectTree::AssetKey(name, type));
    // The type written in the reference is tried first, then the field's own. A bare "Icon" misses
    // at "icon|" unless something was stored without a type, and is then sought at
    // "icon|Texture2D" for a Texture2D field.
    if (it == tree.assets.end()) it = tree.assets.find(ObjectTree::AssetKey(name, fieldType));
    out = it == tree.assets.end() ? std::shared_ptr<Object>() : it->second;
    return it != tree.assets.end();
}

// Declared ahead because ToRecords and ToFieldValue call each other.
bool ToFieldValue(FieldKind kind, const std::string& fieldType, const std::vector<ComponentRegistry::RecordMember>& members,
                  const json& v, const ObjectTree& tree, const IdMap& ids, FieldValue& out);

// [{member: value, ...}, ...]: every key must be a described member.
bool ToRecords(const std::vector<ComponentRegistry::RecordMember>& members, const json& v, const ObjectTree& tree,
               const IdMap& ids, FieldValue& out) {
    // All or nothing: one item or member that does not fit fails the whole list, and out is
    // assigned only at the end.
    if (!v.is_array()) return false;
    FieldRecords records;
    for (const json& item : v) {
        if (!item.is_object()) return false;
        FieldRecord record;
        size_t used = 0;
        for (const ComponentRegistry::RecordMember& m : members) {
            const auto it = item.find(m.name);
            // A member the JSON leaves out is simply absent from the record. It gets no default
            // here, so the field's setter has to cope with the gap.
            if (it == item.end()) continue;
            FieldValue value;
            // A record list inside a record is refused, which keeps the recursion between the two
            // functions to one level. It is also why an empty member list can be passed on.
            if (m.kind == FieldKind::RecordList || !ToFieldValue(m.kind, m.type, {}, *it, tree, ids, value)) return false;
            record.members.emplace_back(m.name, std::move(value));
            ++used;
        }
        // Detects unknown keys by counting. An item with three keys of which two are described
        // gives used 2 against size 3, and the list is refused.
        if (used != item.size()) return false;
        records.push_back(std::move(record));
    }
    out = std::move(records);
    return true;
}

// The JSON value as a value of the field's kind; false when it does not fit.
bool ToFieldValue(FieldKind kind, const std::string& fieldType, const std::vector<ComponentRegistry::RecordMember>& members,
                  const json& v, const ObjectTree& tree, const IdMap& ids, FieldValue& out) {
    static const char* const xyzw[] = {"x", "y", "z", "w"};
    static const char* const rgba[] = {"r", "g", "b", "a"};
    switch (kind) {
        case FieldKind::None:
            return false;
        case FieldKind::Bool:
            if (!v.is_boolean()) return false;
            out = v.get<bool>();
            return true;
        // Only JSON integers pass, so 1.0 is refused. The value is read as 64 bits and compared
        // with the limits of int first, so 3000000000 fails instead of wrapping to a negative
        // number.
        case FieldKind::Int: {
            if (!v.is_number_integer()) return false;
            const int64_t i = v.get<int64_t>();
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
            out = static_cast<int>(i);
            return true;
        }
        // Whole numbers are accepted as well as fractions, since FiniteFloat asks only for a JSON
        // number.
        case FieldKind::Float: {
            float x = 0;
            if (!FiniteFloat(v, x)) return false;
            out = x;
            return true;
        }
        case FieldKind::String:
            if (!v.is_string()) return false;
            out = v.get<std::string>();
            return true;
        case FieldKind::Vector2: {
            float n[2] = {};
            if (!Numbers(v, 2, 2, xyzw, n)) return false;
            out = Vector2(n[0], n[1]);
            return true;
        }
        case FieldKind::Vector3: {
            float n[3] = {};
            if (!Numbers(v, 3, 3, xyzw, n)) return false;
            out = Vector3(n[0], n[1], n[2]);
            return true;
        }
        case FieldKind::Vector4: {
            float n[4] = {};
            if (!Numbers(v, 4, 4, xyzw, n)) return false;
            out = Vector4(n[0], n[1], n[2], n[3]);
            return true;
        }
        // A list of three numbers is read as Euler angles. Four numbers, or an object with x, y, z
        // and w, are the components themselves, and all four must be given.
        case FieldKind::Quaternion: {
            float n[4] = {0, 0, 0, 1};
            if (v.is_array() && v.size() == 3) {
                if (!Numbers(v, 3, 3, xyzw, n)) return false;
                out = Quaternion::Euler(n[0], n[1], n[2]);
                return true;
            }
            if (!Numbers(v, 4, 4, xyzw, n)) return false;
            const Quaternion q(n[0], n[1], n[2], n[3]);
            // A quaternion shorter than about 1e-6 (squared length below 1e-12) has no usable
            // direction, and dividing by its length would give garbage. Others need not have unit
            // length: (0, 0, 0, 2) is stored as (0, 0, 0, 1).
            if (Quaternion::Dot(q, q) < 1e-12f) return false;
            out = q.Normalized();
            return true;
        }
        // Alpha may be left out and is then 1, from the prefilled array. Red, green and blue are
        // required in both the list and the object form.
        case FieldKind::Color: {
            float n[4] = {0, 0, 0, 1};
            if (!Numbers(v, 3, 4, rgba, n)) return false;
            out = Color(n[0], n[1], n[2], n[3]);
            return true;
        }
        case FieldKind::AssetReference:
            // An explicit null succeeds with a null pointer, so it clears the field. That differs
            // from an asset that cannot be found, which fails and leaves the field untouched.
            if (v.is_null()) {
                out = std::shared_ptr<Object>();
                return true;
            }
            return AssetValue(v, fieldType, tree, out);
        case FieldKind::ObjectReference: {
            if (v.is_null()) {
                out = std::shared_ptr<Object>();
                return true;
            }
            const auto ref = v.is_object() ? v.find("ref") : v.end();
            // A reference to any engine object may name an asset as well.
            if (ref == v.end() && fieldType == "Object" && v.is_object()) return AssetValue(v, "", tree, out);
            if (ref == v.end() || !ref->is_number_integer()) return false;
            // The id has to be in the map already, so conversion must wait until the whole tree
            // has been walked. An unknown id fails, and so does 0, which is never entered.
            const auto it = ids.find(ref->get<int64_t>());
            if (it == ids.end()) return false;
            out = it->second;
            return true;
        }
        case FieldKind::RecordList:
            if (v.is_null()) {
                out = FieldRecords();
                return true;
            }
            return ToRecords(members, v, tree, ids, out);
    }
    // Reached only by a kind that matches none of the cases, as each case returns.
    return false;
}

// Fields are set in the order the type describes them (bases first), whatever the order of the
// JSON, so that fields made of others (a rectangle's offsets) land the same way every time.
void ApplyFields(Component& target, const std::string& typeName, const json& fields, const ObjectTree& tree,
                 const IdMap& ids, const std::string& where) {
    // Sets the fields of one component from its JSON. Problems are logged and the remaining fields
    // are still applied, so a single bad value does not spoil the object.
    if (!fields.is_object() || fields.empty()) return;
    const std::vector<Field> described = ComponentRegistry::AllFields(typeName);
    for (const auto& [key, value] : fields.items()) {
        bool known = false;
        // A field without a setter counts as unknown here, so a read-only one is reported by this
        // warning and then skipped silently in the loop below.
        for (const Field& f : described) known = known || (f.name == key && f.set);
        if (!known) Console::LogWarning(where + ": '" + typeName + "' has no field '" + key + "'");
    }
    for (const Field& field : described) {
        const auto it = fields.find(field.name);
        if (it == fields.end() || !field.set) continue;
        FieldValue v;
        // The conversion comes first, and the setter runs only if it succeeded. The setter may
        // still refuse the value, and both failures share one warning.
        if (!ToFieldValue(field.kind, field.type, field.recordMembers, *it, tree, ids, v) || !field.set(target, v))
            Console::LogWarning(where + ": field '" + field.name + "' of '" + typeName + "' cannot take " + it->dump());
    }
}

// One component whose fields are to be set in the second pass. The component is held by shared
// pointer, so it can still be asked whether it was destroyed in the meantime.
struct PendingFields {
    std::shared_ptr<Component> component;
    std::string type;
    // Points into the TreeNode being built and owns nothing, so the tree must stay alive and
    // unchanged until the list has been worked through.
    const json* fields;
    std::string where;
};

// The first object to claim an id keeps it, because emplace does not overwrite. A later claim is
// only logged, and references go to the first.
void Remember(IdMap& ids, int64_t id, std::shared_ptr<Object> obj, const std::string& where) {
    if (id == 0) return;
    if (!ids.emplace(id, std::move(obj)).second) Console::LogWarning(where + ": id " + std::to_string(id) + " is used twice");
}

// First pass for one node: makes its components and children, enters their ids and queues their
// fields without applying any. obj must already exist and, for the root, be inactive.
void BuildNode(const TreeNode& node, const std::shared_ptr<SceneObject>& obj, IdMap& ids,
               std::vector<PendingFields>& pending) {
    obj->SetLayer(node.layer);
    Remember(ids, node.id, obj, node.name);
    // Kept apart from pending so that the transform's fields can be queued ahead of the
    // components' fields, although the components have to be made first.
    std::vector<PendingFields> own;
    for (const TreeComponent& c : node.components) {
        std::shared_ptr<Component> comp = obj->AddComponent(c.type);  // unknown types are logged there
        // A component that could not be made loses its fields and its id with it. References to
        // that id then fail to convert and are logged by ApplyFields.
        if (!comp) continue;
        Remember(ids, c.id, comp, node.name);
        own.push_back({comp, c.type, &c.fields, node.name});
    }
    // After the components: a UI component may have replaced the plain transform.
    if (!node.transform.is_null())
        pending.push_back({obj->transform(), ComponentRegistry::NameOf(*obj->transform()), &node.transform, node.name});
    pending.insert(pending.end(), own.begin(), own.end());
    // A node queues its own fields before its children queue theirs, so the second pass runs from
    // the root downwards.
    for (const TreeNode& childNode : node.children) {
        auto child = SceneObject::Create(childNode.name);
        child->SetActive(childNode.active);  // under an inactive root: no callbacks yet
        child->transform()->SetParent(obj->transform(), false);
        BuildNode(childNode, child, ids, pending);
    }
}

// ---- copies of live objects ----

using CloneMap = std::unordered_map<const Object*, std::shared_ptr<Object>>;

// One pair of original and copy whose fields are still to be copied. The type names the fields to
// walk and is that of the copy.
struct PendingCopy {
    std::shared_ptr<Component> from;
    std::shared_ptr<Component> to;
    std::string type;
};

// First pass of copying a live object: makes the counterparts and notes each original in map, so
// that references can be redirected later. No field values are read here; from and its components
// must outlive the map's use, as the keys are plain pointers.
void CloneNode(const SceneObject& from, const std::shared_ptr<SceneObject>& to, CloneMap& map,
               std::vector<PendingCopy>& pending) {
    to->SetLayer(from.layer());
    map[&from] = to;
    for (const std::shared_ptr<Component>& c : from.components()) {
        if (c->IsDestroyed()) continue;
        // The new object already has a transform, so this one is paired with it instead of being
        // added like the others.
        if (c == from.transform()) {
            // A UI rectangle is copied as one: the copy's plain transform gives way to it.
            const std::string type = ComponentRegistry::NameOf(*c);
            if (!type.empty() && type != "Transform") to->AddComponent(type);
            // The copy's transform is asked for after AddComponent, since that call may have
            // replaced it. Mapping it earlier would leave references pointing at the discarded
            // one.
            map[c.get()] = to->transform();
            pending.push_back({c, to->transform(), ComponentRegistry::NameOf(*to->transform())});
            continue;
        }
        const std::string type = ComponentRegistry::NameOf(*c);
        if (type.empty()) {
            Console::LogWarning("Instantiate: a component of '" + from.name() + "' has an unregistered type; left out");
            continue;
        }
        std::shared_ptr<Component> copy = to->AddComponent(type);
        if (!copy) continue;
        map[c.get()] = copy;
        pending.push_back({c, copy, type});
    }
    const Transform& t = *from.transform();
    for (int i = 0; i < t.childCount(); ++i) {
        const std::shared_ptr<SceneObject> childFrom = t.GetChild(i)->gameObject();
        // Destroyed children are left out of the copy, like destroyed components above. The others
        // are made in their original order.
        if (!childFrom || childFrom->IsDestroyed()) continue;
        auto child = SceneObject::Create(childFrom->name());
        child->SetActive(childFrom->activeSelf());
        child->transform()->SetParent(to->transform(), false);
        CloneNode(*childFrom, child, map, pending);
    }
}

}  // namespace

// The name is compared without regard to case but the type exactly: "Icon" and "ICON" share the
// key "icon|Texture2D", while another type gives another entry.
std::string ObjectTree::AssetKey(const std::string& name, const std::string& type) { return Lower(name) + "|" + type; }

// On false, out is not touched, so a default placed there by the caller survives.
bool FiniteFloat(const json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    out = static_cast<float>(d);
    return true;
}

// Builds the tree's structure only; its assets stay empty until ResolveTreeAssets fills them. A
// template document is itself the single root, while a scene is an object with a list of roots,
// which may be empty. One bad node fails the whole document.
sys::Result<ObjectTree> ParseObjectTree(const json& doc, bool scene) {
    ObjectTree out;
    std::string error;
    if (!scene) {
        TreeNode root;
        if (!ParseNode(doc, 0, root, &error)) return sys::Fail(error);
        out.roots.push_back(std::move(root));
        return out;
    }
    const auto roots = doc.is_object() ? doc.find("roots") : doc.end();
    if (roots == doc.end() || !roots->is_array()) return sys::Fail("a scene needs a list of roots");
    for (const json& r : *roots) {
        TreeNode node;
        if (!ParseNode(r, 0, node, &error)) return sys::Fail(error);
        out.roots.push_back(std::move(node));
    }
    return out;
}

namespace {

// The checking counterpart of Remember: enters every id of the tree with the same placeholder
// object, since only the existence of the id is tested. A repeated id keeps its first entry.
void CollectIds(const TreeNode& node, IdMap& ids, const std::shared_ptr<Object>& stand) {
    if (node.id != 0) ids.emplace(node.id, stand);
    for (const TreeComponent& c : node.components)
        if (c.id != 0) ids.emplace(c.id, stand);
    for (const TreeNode& child : node.children) CollectIds(child, ids, stand);
}

// Returns the first problem found, going through a node's components before its children, or an
// empty string. Where ApplyFields would log and go on, this stops. The path in the message joins
// the names from the root, as in "Menu/Panel/Button".
std::string CheckNode(const TreeNode& node, const std::string& parentPath, const ObjectTree& tree, const IdMap& ids) {
    const std::string path = parentPath.empty() ? node.name : parentPath + "/" + node.name;
    const std::string where = "object '" + path + "': ";
    for (const TreeComponent& c : node.components) {
        if (ComponentRegistry::Find(c.type) == nullptr) return where + "'" + c.type + "' is not a component type";
        if (!c.fields.is_object()) continue;
        const std::vector<Field> described = ComponentRegistry::AllFields(c.type);
        for (const auto& [key, value] : c.fields.items()) {
            const Field* field = nullptr;
            for (const Field& f : described)
                if (f.name == key && f.set) field = &f;
            if (field == nullptr) return where + "'" + c.type + "' has no field '" + key + "'";
            FieldValue v;
            // The converted value is thrown away, because only whether it fits matters. No setter
            // is called, so a value that only the setter would refuse passes here.
            if (!ToFieldValue(field->kind, field->type, field->recordMembers, value, tree, ids, v))
                return where + "field '" + key + "' of '" + c.type + "' (" + field->type + ") cannot take " + value.dump();
        }
    }
    for (const TreeNode& child : node.children)
        if (std::string wrong = CheckNode(child, path, tree, ids); !wrong.empty()) return wrong;
    return {};
}

}  // namespace

// Checks a document without building objects or looking into bundles. The result is empty when
// nothing was found wrong, otherwise the first problem.
std::string CheckObjectTreeDocument(const json& doc, bool scene) {
    auto parsed = ParseObjectTree(doc, scene);
    if (!parsed) return parsed.error().message;
    ObjectTree& tree = *parsed;
    // Every reference resolves to one stand-in: the check is of kinds and ids, not of contents.
    const std::shared_ptr<Object> stand = Material::Create("");
    std::vector<std::pair<std::string, std::string>> refs;
    for (const TreeNode& root : tree.roots) CollectReferences(root, refs);
    // Storing the placeholder under each collected key lets AssetValue succeed for it, so assets
    // that are not loaded do not count as errors here.
    for (const auto& [name, type] : refs) tree.assets.emplace(ObjectTree::AssetKey(name, type), stand);
    IdMap ids;
    // The ids of all roots are gathered before any node is checked, because a reference may point
    // forwards or into another root.
    for (const TreeNode& root : tree.roots) CollectIds(root, ids, stand);
    for (const TreeNode& root : tree.roots)
        if (std::string wrong = CheckNode(root, "", tree, ids); !wrong.empty()) return wrong;
    return {};
}

// Fills tree.assets by asking resolve once for each key not yet present. The map holds shared
// pointers, so the tree keeps its assets alive.
void ResolveTreeAssets(ObjectTree& tree, const AssetResolver& resolve) {
    std::vector<std::pair<std::string, std::string>> refs;
    for (const TreeNode& root : tree.roots) CollectReferences(root, refs);
    for (const auto& [name, type] : refs) {
        const std::string key = ObjectTree::AssetKey(name, type);
        // Only successes are stored. A missing asset that is referred to twice is therefore looked
        // up and logged twice, and a later call on the same tree tries it again.
        if (tree.assets.count(key) > 0) continue;
        if (std::shared_ptr<Object> asset = resolve(name, type))
            tree.assets.emplace(key, std::move(asset));
        else
            Console::LogWarning("object tree: asset '" + name + "' is not in any loaded bundle");
    }
}

// Makes one root with everything below it. The order matters: all objects exist before any field
// is set, and the fields and the parent are in place before activation, so life-cycle callbacks
// see a finished object.
std::shared_ptr<SceneObject> BuildObjectTree(const ObjectTree& tree, const TreeNode& rootNode, const PlaceRoot& place) {
    auto root = SceneObject::Create(rootNode.name);
    root->SetActive(false);
    IdMap ids;
    std::vector<PendingFields> pending;
    BuildNode(rootNode, root, ids, pending);
    // Setting one field can run code that destroys another component, and a queued transform may
    // have been replaced, so each is tested just before use.
    for (const PendingFields& p : pending)
        if (!p.component->IsDestroyed()) ApplyFields(*p.component, p.type, *p.fields, tree, ids, p.where);
    if (place) place(root);
    // Placing the root may have destroyed it. It is then returned as it is, without being
    // activated.
    if (!root->IsDestroyed()) root->SetActive(rootNode.active);
    return root;
}

// ---- templates ----

GameObjectTemplate::GameObjectTemplate(std::string name, std::shared_ptr<const ObjectTree> tree, PassKey)
    : Object(std::move(name)), tree_(std::move(tree)) {}

GameObjectTemplate::~GameObjectTemplate() = default;

std::shared_ptr<GameObjectTemplate> GameObjectTemplate::Create(std::string name, std::shared_ptr<const ObjectTree> tree) {
    return std::make_shared<GameObjectTemplate>(std::move(name), std::move(tree), PassKey{});
}

// Parses the text, resolves its assets and wraps the tree in a template. On failure it returns
// null and, if error is given, writes the reason there.
std::shared_ptr<GameObjectTemplate> GameObjectTemplate::FromJson(std::string name, std::string_view text,
                                                                 std::string* error) {
    const auto fail = [error](std::string why) -> std::shared_ptr<GameObjectTemplate> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Runs on the raw bytes before a JSON document is built from them. This limit counts JSON
    // levels, not nodes: each generation of children adds two, the list and the object in it.
    if (const auto deep = FindJsonNestingPast(bytes))
        return fail("nests arrays and objects deeper than " + std::to_string(kMaxJsonNesting) + " levels (at byte " +
                    std::to_string(*deep) + ")");
    // The last argument turns exceptions off, so bad text comes back as a discarded value, which
    // the next line tests.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return fail("not JSON");
    auto parsed = ParseObjectTree(doc, false);
    if (!parsed) return fail(parsed.message());
    auto tree = std::make_shared<ObjectTree>(std::move(parsed).value());
    // Assets are looked up once, among the bundles loaded at this moment. One that is missing is
    // logged and the template is still made, but loading its bundle afterwards does not fill the
    // gap.
    ResolveTreeAssets(*tree, [](const std::string& asset, const std::string& type) {
        return AssetBundle::FindLoadedAsset(asset, type);
    });
    return Create(std::move(name), std::move(tree));
}

// ---- Instantiate ----

std::shared_ptr<SceneObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                         const std::shared_ptr<Transform>& parent) {
    // An empty tree is refused as well, because the build below takes the first root without a
    // further test.
    if (IsNullOrDestroyed(original) || !original->tree() || original->tree()->roots.empty()) {
        Console::LogError("Instantiate: the template is null or destroyed");
        return nullptr;
    }
    if (parent && parent->IsDestroyed()) {
        Console::LogError("Instantiate: the parent is destroyed");
        return nullptr;
    }
    const ObjectTree& tree = *original->tree();
    // Capturing parent by reference is sound because BuildObjectTree calls the function before it
    // returns. The parent is set after the fields and before activation.
    return BuildObjectTree(tree, tree.roots.front(), [&parent](const std::shared_ptr<SceneObject>& root) {
        if (parent) root->transform()->SetParent(parent, false);
    });
}

std::shared_ptr<SceneObject> Instantiate(const std::shared_ptr<SceneObject>& original,
                                         const std::shared_ptr<Transform>& parent) {
    if (IsNullOrDestroyed(original)) {
        Console::LogError("Instantiate: the object is null or destroyed");
        return nullptr;
    }
    if (parent && parent->IsDestroyed()) {
        Console::LogError("Instantiate: the parent is destroyed");
        return nullptr;
    }
    // Only the root's name gets the suffix; CloneNode gives the children their original names.
    auto root = SceneObject::Create(original->name() + "(Clone)");
    root->SetActive(false);
    CloneMap map;
    std::vector<PendingCopy> pending;
    CloneNode(*original, root, map, pending);
    // Second pass: copies the fields now that every counterpart is in map, so a reference may
    // point anywhere in the copied tree.
    for (const PendingCopy& p : pending) {
        if (p.to->IsDestroyed()) continue;
        for (const Field& f : ComponentRegistry::AllFields(p.type)) {
            // A field needs both a getter and a setter to be copied. Others keep the value the new
            // component was made with.
            if (!f.get || !f.set) continue;
            FieldValue v = f.get(*p.from);
            const auto remap = [&map](FieldValue& value) {
                // A reference to something inside the copied tree is turned to its counterpart;
                // anything else stays shared. If a button points at its own child, the copied
                // button points at the copied child, but both use the same texture.
                if (auto* ref = std::get_if<std::shared_ptr<Object>>(&value); ref && *ref)
                    if (const auto it = map.find(ref->get()); it != map.end()) value = it->second;
            };
            if (f.kind == FieldKind::ObjectReference) remap(v);
            // Record members are remapped whatever their kind, since the records carry only names
            // and values. Assets are not in map, so they pass through unchanged.
            if (auto* records = std::get_if<FieldRecords>(&v))
                for (FieldRecord& record : *records)
                    for (auto& [member, value] : record.members) remap(value);
            if (!f.set(*p.to, v))
                Console::LogWarning("Instantiate: field '" + f.name + "' of '" + p.type + "' could not be copied");
        }
    }
    // The parent is set before activation, so callbacks started by SetActive already find the copy
    // in its place.
    if (parent) root->transform()->SetParent(parent, false);
    root->SetActive(original->activeSelf());
    return root;
}

// Picks the kind of copy from the object's actual type. Templates and scene objects go to their
// own overloads, a component is copied along with its whole owner, and a material is copied on its
// own, ignoring parent.
std::shared_ptr<Object> Instantiate(const std::shared_ptr<Object>& original, const std::shared_ptr<Transform>& parent) {
    if (IsNullOrDestroyed(original)) {
        Console::LogError("Instantiate: the object is null or destroyed");
        return nullptr;
    }
    if (auto t = std::dynamic_pointer_cast<GameObjectTemplate>(original)) return Instantiate(t, parent);
    if (auto so = std::dynamic_pointer_cast<SceneObject>(original)) return Instantiate(so, parent);
    if (auto c = std::dynamic_pointer_cast<Component>(original)) {
        const std::shared_ptr<SceneObject> owner = c->gameObject();
        if (!owner) return nullptr;
        const auto& comps = owner->components();
        size_t index = 0;
        while (index < comps.size() && comps[index] != c) ++index;
        // The copy's components are in the same order, less the unregistered ones before it.
        size_t skipped = 0;
        // Entry 0 is not counted. With the components Transform, A, an unregistered one and C, C
        // has index 3 and skipped is 1, so its copy is sought at 2, behind Transform and A.
        for (size_t i = 1; i < index; ++i)
            if (comps[i]->IsDestroyed() || ComponentRegistry::NameOf(*comps[i]).empty()) ++skipped;
        const std::shared_ptr<SceneObject> copy = Instantiate(owner, parent);
        if (!copy) return nullptr;
        const size_t at = index - skipped;
        // If the copy has fewer components than expected, the result is null although the copied
        // object itself exists.
        return at < copy->components().size() ? copy->components()[at] : nullptr;
    }
    if (auto m = std::dynamic_pointer_cast<Material>(original)) return Material::Create(*m);
    Console::LogError("Instantiate: '" + original->name() + "' is not an object that can be copied");
    return nullptr;
}

}  // namespace engine
