/*
 * Keeps component types by name in one process-wide table, guarded by a lock. RegisterType adds an
 * entry and Find hands out a pointer to it; Fields builds on Find. Entries are never replaced or
 * erased, which is what lets a pointer from Find outlive the lock.
 */
#include "platform/engine/ComponentRegistry.h"

#include <map>
#include <mutex>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Console.h"
#include "platform/engine/Transform.h"

namespace engine {
namespace {

struct Table {
    std::mutex lock;
    std::map<std::string, ComponentRegistry::TypeInfo, std::less<>> types;  // nodes never move

    Table() {
        // The engine's own types: found by name, never added by name (a transform comes with its
        // object; the bases are abstract in use).
        types["Component"] = {nullptr, &IsComponentOf<Component>, nullptr};
        types["Behaviour"] = {nullptr, &IsComponentOf<Behaviour>, nullptr};
        types["Transform"] = {nullptr, &IsComponentOf<Transform>, nullptr};
    }
};

// Made on first use, with the engine's own names already in it, and never freed.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

bool ComponentRegistry::RegisterType(std::string_view name, const TypeInfo& info) {
    if (name.empty() || info.matches == nullptr) {
        Console::LogError("ComponentRegistry: a type needs a name and a type test");
        return false;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // emplace leaves a taken name as it was, so the first registration wins.
    if (!t.types.emplace(std::string(name), info).second) {
        Console::LogError("ComponentRegistry: '" + std::string(name) + "' is registered already");
        return false;
    }
    return true;
}

const ComponentRegistry::TypeInfo* ComponentRegistry::Find(std::string_view name) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.types.find(name);
    return it == t.types.end() ? nullptr : &it->second;
}

std::vector<ComponentRegistry::Field> ComponentRegistry::Fields(std::string_view name) {
    std::vector<Field> out;
    const TypeInfo* info = Find(name);
    // Called after Find has released the lock, so a describe function may itself use the registry.
    if (info != nullptr && info->describe != nullptr) info->describe(out);
    return out;
}

}  // namespace engine
