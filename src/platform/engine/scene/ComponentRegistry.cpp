/*
 * Keeps one process-wide table from type names to component descriptions, with a reverse index
 * from exact C++ type to name. The first call to touch it builds the engine's own types and those
 * AddBuiltinComponentTypes hands over; later types arrive through RegisterType, which refuses
 * taken names and unknown bases. One mutex guards both maps, and since entries are never erased or
 * changed, the pointers Find returns are read without it.
 */
#include "platform/engine/scene/ComponentRegistry.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Console.h"
#include "platform/engine/scene/Transform.h"

namespace engine {
namespace {

using Field = ComponentRegistry::Field;

struct Table {
    std::mutex lock;
    std::map<std::string, ComponentRegistry::TypeInfo, std::less<>> types;  // nodes never move
    std::unordered_map<std::type_index, std::string> names;

    // Both maps keep their first entry: a C++ type added under a second name is found by either,
    // but NameOf goes on giving the first. The caller holds the lock, except in the constructor.
    void Add(const std::string& name, ComponentRegistry::TypeInfo info) {
        if (info.type != typeid(void)) names.emplace(info.type, name);
        types.emplace(name, std::move(info));
    }

    Table() {
        // The engine's own types: found by name, never added by name (a transform comes with its
        // object; the bases are abstract in use). Their fields are what templates and clones set.
        ComponentRegistry::TypeInfo component;
        component.matches = &IsComponentOf<Component>;
        component.type = typeid(Component);
        Add("Component", std::move(component));

        ComponentRegistry::TypeInfo behaviour;
        behaviour.matches = &IsComponentOf<Behaviour>;
        behaviour.base = "Component";
        behaviour.type = typeid(Behaviour);
        behaviour.fields.push_back(Field::Property("enabled", &Behaviour::enabled, &Behaviour::SetEnabled));
        Add("Behaviour", std::move(behaviour));

        ComponentRegistry::TypeInfo transform;
        transform.matches = &IsComponentOf<Transform>;
        transform.base = "Component";
        transform.type = typeid(Transform);
        transform.fields.push_back(
            Field::Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition));
        transform.fields.push_back(
            Field::Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation));
        transform.fields.push_back(Field::Property("localScale", &Transform::localScale, &Transform::SetLocalScale));
        Add("Transform", std::move(transform));

        // Goes through `this` because TheTable() is still initialising its static here; calling
        // RegisterType or Find from the callback would re-enter that initialisation.
        AddBuiltinComponentTypes([this](std::string name, ComponentRegistry::TypeInfo info) { Add(name, std::move(info)); });
    }
};

// Never deleted, so records stay valid even while other statics are destroyed at exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

bool ComponentRegistry::RegisterType(std::string_view name, TypeInfo info) {
    if (name.empty() || info.matches == nullptr) {
        Console::LogError("ComponentRegistry: a type needs a name and a type test");
        return false;
    }
    // Runs before the lock is taken, so a describe function may itself query the registry; the
    // mutex is not recursive.
    if (info.describe != nullptr) info.describe(info.fields);
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.types.find(name) != t.types.end()) {
        Console::LogError("ComponentRegistry: '" + std::string(name) + "' is registered already");
        return false;
    }
    // A type naming itself as base fails here too, as it is not in the table yet.
    if (!info.base.empty() && t.types.find(info.base) == t.types.end()) {
        Console::LogError("ComponentRegistry: base '" + info.base + "' of '" + std::string(name) + "' is unknown");
        return false;
    }
    t.Add(std::string(name), std::move(info));
    return true;
}

const ComponentRegistry::TypeInfo* ComponentRegistry::Find(std::string_view name) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.types.find(name);
    return it == t.types.end() ? nullptr : &it->second;
}

std::vector<ComponentRegistry::Field> ComponentRegistry::Fields(std::string_view name) {
    const TypeInfo* info = Find(name);
    return info ? info->fields : std::vector<Field>{};
}

std::vector<ComponentRegistry::Field> ComponentRegistry::AllFields(std::string_view name) {
    // Walk up to the root base, then list from there down. Bases are registered before their
    // types, so the chain has no cycles.
    std::vector<const TypeInfo*> chain;
    // Each Find locks and releases on its own, so this function must not hold the lock.
    for (const TypeInfo* info = Find(name); info != nullptr; info = info->base.empty() ? nullptr : Find(info->base))
        chain.push_back(info);
    std::vector<Field> out;
    // For a type based on "Behaviour" the chain is type, Behaviour, Component; read backwards,
    // "enabled" comes before the type's own fields.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        out.insert(out.end(), (*it)->fields.begin(), (*it)->fields.end());
    return out;
}

// typeid sees the dynamic type, so an unregistered subclass yields an empty string, not its base's
// name.
std::string ComponentRegistry::NameOf(const Component& component) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.names.find(std::type_index(typeid(component)));
    return it == t.names.end() ? std::string() : it->second;
}

}  // namespace engine
