#pragma once
// Component types by name: how to make one, how to recognise one, and which fields it has.
//
// Scripts and object templates name component types by string; this table turns a name into a
// new component (AddComponent by name) or a type test (GetComponent by name). The field list is
// what a type declares about its serialised fields, for loaders and bindings to share.
// Registration usually happens at start-up; the table is safe to use from any thread.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/ComponentLookup.h"

namespace engine {

class Component;

class ComponentRegistry {
public:
    using Factory = std::shared_ptr<Component> (*)();
    struct Field {
        std::string name;
        std::string type;  // "int", "float", "bool", "string", "Vector3", an object type name...
    };
    using DescribeFields = void (*)(std::vector<Field>& out);

    struct TypeInfo {
        Factory create = nullptr;  // null: can be looked up, not added (abstract or built in)
        ComponentMatcher matches = nullptr;
        DescribeFields describe = nullptr;
    };

    // False (logged) for an empty or taken name or a missing type test.
    static bool RegisterType(std::string_view name, const TypeInfo& info);
    template <class T>
    static bool Register(std::string_view name, DescribeFields describe = nullptr) {
        TypeInfo info;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) info.create = &Make<T>;
        info.matches = &IsComponentOf<T>;
        info.describe = describe;
        return RegisterType(name, info);
    }

    // Null for an unknown name. The record stays valid for the life of the process.
    static const TypeInfo* Find(std::string_view name);
    static std::vector<Field> Fields(std::string_view name);

private:
    template <class T>
    static std::shared_ptr<Component> Make() {
        return std::make_shared<T>();
    }
};

}  // namespace engine
