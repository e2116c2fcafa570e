#pragma once
// Component types by name: how to make one, how to recognise one, and which fields it has.
//
// Scripts and object templates name component types by string; this table turns a name into a
// new component (AddComponent by name) or a type test (GetComponent by name). Each type is
// described once, with its fields as plain data (name, kind, type name, getter, setter): object
// templates and scenes set fields through that description, Instantiate copies components
// through it, and the script binding can show the same fields. A type's fields include those of
// its registered base ("Behaviour" for behaviours: "enabled").
//
//   ComponentRegistry::Register<Spinner>("Spinner", {
//       ComponentRegistry::Field::Member("speed", &Spinner::speed),
//       ComponentRegistry::Field::Property("tint", &Spinner::tint, &Spinner::SetTint),
//   });
//
// Member types and their kinds: bool, int, float, std::string, Vector2/3/4, Quaternion, Color;
// std::shared_ptr<T> of an asset type is an asset reference; std::shared_ptr<T> or std::weak_ptr<T>
// of a scene object or component is an object reference (prefer weak: objects refer to each other).
// A list of records (LuaBehaviour's injections: [{name, value}, ...]) is a RecordList field built
// with Field::Records: its members are described like fields, the component converts the records.
// Registration usually happens at start-up; the table is safe to use from any thread, the
// getters and setters belong to the main thread like the components themselves.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/engine/core/AssetType.h"
#include "platform/engine/scene/Behaviour.h"
#include "platform/engine/core/Color.h"
#include "platform/engine/scene/Component.h"
#include "platform/engine/scene/ComponentLookup.h"
#include "platform/engine/core/Quaternion.h"
#include "platform/engine/scene/SceneObject.h"
#include "platform/engine/core/Vector.h"

namespace engine {

class Texture2D;

enum class FieldKind {
    None,  // declared only: no getter or setter
    Bool,
    Int,
    Float,
    String,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color,
    AssetReference,   // an asset (texture, material, template ...), found by name in loaded bundles
    ObjectReference,  // a scene object or component, by local id inside the same tree; typed
                      // "Object" (any engine object), an asset by name as well
    RecordList,       // a list of records whose members have kinds of their own (never RecordList)
};

struct FieldRecord;
using FieldRecords = std::vector<FieldRecord>;

// One value of a field. Both reference kinds travel as Object; null means "none".
using FieldValue = std::variant<std::monostate, bool, int, float, std::string, Vector2, Vector3, Vector4, Quaternion,
                                Color, std::shared_ptr<Object>, FieldRecords>;

// One record of a RecordList value: its members by name, in the order the field describes them.
// A member that was not given is absent (or holds std::monostate).
struct FieldRecord {
    std::vector<std::pair<std::string, FieldValue>> members;

    // Null when the record has no such member.
    const FieldValue* Find(std::string_view name) const {
        for (const auto& [n, v] : members)
            if (n == name) return &v;
        return nullptr;
    }
    // The member's value into out when it holds a V; out stays as it is when the member is absent
    // or empty. False when it holds another kind.
    template <class V>
    bool Read(std::string_view name, V& out) const {
        const FieldValue* value = Find(name);
        if (!value || std::holds_alternative<std::monostate>(*value)) return true;
        const V* v = std::get_if<V>(value);
        if (!v) return false;
        out = *v;
        return true;
    }
    // A reference member (an object or an asset) of type T; false when it names something else.
    template <class T>
    bool ReadObject(std::string_view name, std::shared_ptr<T>& out) const {
        std::shared_ptr<Object> object;
        if (!Read(name, object)) return false;
        if (!object) return true;
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) return false;
        out = std::move(typed);
        return true;
    }
    template <class T>
    bool ReadObject(std::string_view name, std::weak_ptr<T>& out) const {
        std::shared_ptr<T> typed;
        if (!ReadObject(name, typed)) return false;
        if (typed) out = typed;
        return true;
    }
};

// A list of references (shared or weak) as records of one member, and back. Reading keeps `out`
// as it was when a record names something other than a T.
template <class Ptr>
FieldRecords ReferenceRecords(const std::vector<Ptr>& list, const char* member) {
    FieldRecords out;
    out.reserve(list.size());
    for (const Ptr& item : list) {
        std::shared_ptr<Object> object;
        if constexpr (requires { item.lock(); })
            object = item.lock();
        else
            object = item;
        out.push_back({{{member, std::move(object)}}});
    }
    return out;
}

template <class Ptr>
bool ReadReferenceRecords(const FieldRecords& records, const char* member, std::vector<Ptr>& out) {
    std::vector<Ptr> list;
    list.reserve(records.size());
    for (const FieldRecord& r : records) {
        Ptr item;
        if (!r.ReadObject(member, item)) return false;
        list.push_back(std::move(item));
    }
    out = std::move(list);
    return true;
}

// The type name descriptions use for a referenced T.
template <class T>
constexpr std::string_view TypeNameOf() {
    if constexpr (std::is_same_v<T, Texture2D> || requires { T::kTypeName; })
        return AssetTypeName<T>();
    else if constexpr (std::is_base_of_v<SceneObject, T>)
        return "SceneObject";
    else if constexpr (std::is_base_of_v<Component, T>)
        return "Component";
    else
        return "Object";
}

class ComponentRegistry {
public:
    using Factory = std::shared_ptr<Component> (*)();

    // A member of the records of a RecordList field.
    struct RecordMember {
        std::string name;
        std::string type;  // as Field::type
        FieldKind kind = FieldKind::None;
    };

    struct Field {
        std::string name;
        // "bool", "int", "float", "string", "Vector3", ... or the referenced type's name; for a
        // record list the record's type name and "[]" ("LuaInjection[]").
        std::string type;
        FieldKind kind = FieldKind::None;
        std::function<FieldValue(const Component&)> get = {};
        // False when the value has the wrong kind or the wrong referenced type.
        std::function<bool(Component&, const FieldValue&)> set = {};
        // RecordList only: what one record holds.
        std::vector<RecordMember> recordMembers = {};

        // A data member of C.
        template <class C, class M>
        static Field Member(std::string name, M C::*member);
        // A getter (any const member function returning the value) and a setter (taking it by value
        // or const reference, returning void or bool).
        template <class C, class G, class S>
        static Field Property(std::string name, G (C::*getter)() const, S setter);
        // An enumeration member as an int field; values outside [first, last] are refused.
        template <class C, class E>
        static Field Enum(std::string name, E C::*member, int first, int last);
        // A list of records, converted by the component's own functions; the setter returns false
        // (nothing changed) for records it cannot take.
        template <class C>
        static Field Records(std::string name, std::string recordType, std::vector<RecordMember> members,
                             FieldRecords (*get)(const C&), bool (*set)(C&, const FieldRecords&));
    };
    using DescribeFields = void (*)(std::vector<Field>& out);

    struct TypeInfo {
        Factory create = nullptr;  // null: can be looked up, not added (abstract or built in)
        ComponentMatcher matches = nullptr;
        DescribeFields describe = nullptr;  // adds to `fields` when given
        std::vector<Field> fields;          // the type's own fields
        std::string base;                   // registered base type whose fields come first
        std::type_index type = typeid(void);  // exact type, for finding a component's type name
    };

    // False (logged) for an empty or taken name or a missing type test.
    static bool RegisterType(std::string_view name, TypeInfo info);
    template <class T>
    static bool Register(std::string_view name, std::vector<Field> fields = {}) {
        return RegisterType(name, Describe<T>(std::move(fields), nullptr));
    }
    // Register, unless a type of that name is registered already (installers that may run twice).
    template <class T>
    static bool RegisterOnce(std::string_view name, std::vector<Field> fields = {}) {
        return Find(name) || Register<T>(name, std::move(fields));
    }
    template <class T>
    static bool Register(std::string_view name, DescribeFields describe) {
        return RegisterType(name, Describe<T>({}, describe));
    }
    // The record RegisterType takes for T: made by default construction when T can be, its type
    // test and exact type, its fields, and its base (`base`, or "Behaviour" / "Component" by
    // what T derives from).
    template <class T>
    static TypeInfo InfoOf(std::vector<Field> fields, std::string base = {}) {
        TypeInfo info = Describe<T>(std::move(fields), nullptr);
        if (!base.empty()) info.base = std::move(base);
        return info;
    }

    // Null for an unknown name. The record stays valid for the life of the process.
    static const TypeInfo* Find(std::string_view name);
    // The type's own fields; empty for an unknown name.
    static std::vector<Field> Fields(std::string_view name);
    // Every field: those of its bases first, then its own.
    static std::vector<Field> AllFields(std::string_view name);
    // The registered name of the component's exact type; empty when that type is not registered.
    static std::string NameOf(const Component& component);

private:
    template <class T>
    static TypeInfo Describe(std::vector<Field> fields, DescribeFields describe);
    template <class T>
    static std::shared_ptr<Component> Make() {
        return std::make_shared<T>();
    }
};

// ---- field descriptions from member types ----

namespace fielddetail {

template <class V>
struct Traits {
    static constexpr bool kSupported = false;
};

template <class V, FieldKind K>
struct PlainTraits {
    static constexpr bool kSupported = true;
    static constexpr FieldKind kKind = K;
    static FieldValue Wrap(const V& v) { return FieldValue(v); }
    static bool Unwrap(const FieldValue& in, V& out) {
        const V* p = std::get_if<V>(&in);
        if (p == nullptr) return false;
        out = *p;
        return true;
    }
};
template <>
struct Traits<bool> : PlainTraits<bool, FieldKind::Bool> {
    static std::string TypeName() { return "bool"; }
};
template <>
struct Traits<int> : PlainTraits<int, FieldKind::Int> {
    static std::string TypeName() { return "int"; }
};
template <>
struct Traits<float> : PlainTraits<float, FieldKind::Float> {
    static std::string TypeName() { return "float"; }
};
template <>
struct Traits<std::string> : PlainTraits<std::string, FieldKind::String> {
    static std::string TypeName() { return "string"; }
};
template <>
struct Traits<Vector2> : PlainTraits<Vector2, FieldKind::Vector2> {
    static std::string TypeName() { return "Vector2"; }
};
template <>
struct Traits<Vector3> : PlainTraits<Vector3, FieldKind::Vector3> {
    static std::string TypeName() { return "Vector3"; }
};
template <>
struct Traits<Vector4> : PlainTraits<Vector4, FieldKind::Vector4> {
    static std::string TypeName() { return "Vector4"; }
};
template <>
struct Traits<Quaternion> : PlainTraits<Quaternion, FieldKind::Quaternion> {
    static std::string TypeName() { return "Quaternion"; }
};
template <>
struct Traits<Color> : PlainTraits<Color, FieldKind::Color> {
    static std::string TypeName() { return "Color"; }
};

// A reference value cast to T; a scene object given where a component is wanted means its
// component of that type.
template <class T>
bool CastReference(const FieldValue& in, std::shared_ptr<T>& out) {
    const auto* obj = std::get_if<std::shared_ptr<Object>>(&in);
    if (obj == nullptr) {
        if (std::holds_alternative<std::monostate>(in)) {
            out = nullptr;
            return true;
        }
        return false;
    }
    if (*obj == nullptr) {
        out = nullptr;
        return true;
    }
    out = std::dynamic_pointer_cast<T>(*obj);
    if constexpr (std::is_base_of_v<Component, T>) {
        if (!out)
            if (auto so = std::dynamic_pointer_cast<SceneObject>(*obj)) out = so->template GetComponent<T>();
    }
    return out != nullptr;
}

template <class T>
constexpr FieldKind ReferenceKind() {
    return std::is_base_of_v<SceneObject, T> || std::is_base_of_v<Component, T> ? FieldKind::ObjectReference
                                                                                : FieldKind::AssetReference;
}

template <class T>
struct Traits<std::shared_ptr<T>> {
    static constexpr bool kSupported = std::is_base_of_v<Object, T> || std::is_same_v<T, Texture2D>;
    static constexpr FieldKind kKind = ReferenceKind<T>();
    static std::string TypeName() { return std::string(TypeNameOf<T>()); }
    static FieldValue Wrap(const std::shared_ptr<T>& v) { return FieldValue(std::shared_ptr<Object>(v)); }
    static bool Unwrap(const FieldValue& in, std::shared_ptr<T>& out) { return CastReference<T>(in, out); }
};

template <class T>
struct Traits<std::weak_ptr<T>> {
    static constexpr bool kSupported = std::is_base_of_v<Object, T>;
    static constexpr FieldKind kKind = ReferenceKind<T>();
    static std::string TypeName() { return std::string(TypeNameOf<T>()); }
    static FieldValue Wrap(const std::weak_ptr<T>& v) { return FieldValue(std::shared_ptr<Object>(v.lock())); }
    static bool Unwrap(const FieldValue& in, std::weak_ptr<T>& out) {
        std::shared_ptr<T> strong;
        if (!CastReference<T>(in, strong)) return false;
        out = strong;
        return true;
    }
};

}  // namespace fielddetail

template <class C, class M>
ComponentRegistry::Field ComponentRegistry::Field::Member(std::string name, M C::*member) {
    using T = fielddetail::Traits<M>;
    static_assert(T::kSupported, "field type has no kind");
    Field f;
    f.name = std::move(name);
    f.type = T::TypeName();
    f.kind = T::kKind;
    f.get = [member](const Component& c) -> FieldValue {
        const C* self = dynamic_cast<const C*>(&c);
        return self ? T::Wrap(self->*member) : FieldValue{};
    };
    f.set = [member](Component& c, const FieldValue& v) {
        C* self = dynamic_cast<C*>(&c);
        return self != nullptr && T::Unwrap(v, self->*member);
    };
    return f;
}

template <class C, class G, class S>
ComponentRegistry::Field ComponentRegistry::Field::Property(std::string name, G (C::*getter)() const, S setter) {
    using V = std::remove_cvref_t<G>;
    using T = fielddetail::Traits<V>;
    static_assert(T::kSupported, "field type has no kind");
    Field f;
    f.name = std::move(name);
    f.type = T::TypeName();
    f.kind = T::kKind;
    f.get = [getter](const Component& c) -> FieldValue {
        const C* self = dynamic_cast<const C*>(&c);
        return self ? T::Wrap((self->*getter)()) : FieldValue{};
    };
    f.set = [setter](Component& c, const FieldValue& v) {
        auto* self = dynamic_cast<C*>(&c);
        V value{};
        if (self == nullptr || !T::Unwrap(v, value)) return false;
        if constexpr (std::is_same_v<std::invoke_result_t<S, C&, const V&>, bool>)
            return std::invoke(setter, *self, value);
        else {
            std::invoke(setter, *self, value);
            return true;
        }
    };
    return f;
}

template <class C, class E>
ComponentRegistry::Field ComponentRegistry::Field::Enum(std::string name, E C::*member, int first, int last) {
    Field f;
    f.name = std::move(name);
    f.type = "int";
    f.kind = FieldKind::Int;
    f.get = [member](const Component& c) -> FieldValue {
        const C* self = dynamic_cast<const C*>(&c);
        return self ? FieldValue(static_cast<int>(self->*member)) : FieldValue{};
    };
    f.set = [member, first, last](Component& c, const FieldValue& v) {
        C* self = dynamic_cast<C*>(&c);
        const int* i = std::get_if<int>(&v);
        if (self == nullptr || i == nullptr || *i < first || *i > last) return false;
        self->*member = static_cast<E>(*i);
        return true;
    };
    return f;
}

template <class C>
ComponentRegistry::Field ComponentRegistry::Field::Records(std::string name, std::string recordType,
                                                         std::vector<RecordMember> members,
                                                         FieldRecords (*get)(const C&),
                                                         bool (*set)(C&, const FieldRecords&)) {
    Field f;
    f.name = std::move(name);
    f.type = std::move(recordType) + "[]";
    f.kind = FieldKind::RecordList;
    f.recordMembers = std::move(members);
    f.get = [get](const Component& c) -> FieldValue {
        const C* self = dynamic_cast<const C*>(&c);
        return self ? FieldValue(get(*self)) : FieldValue{};
    };
    f.set = [set](Component& c, const FieldValue& v) {
        C* self = dynamic_cast<C*>(&c);
        const FieldRecords* records = std::get_if<FieldRecords>(&v);
        if (records == nullptr && std::holds_alternative<std::monostate>(v)) {
            static const FieldRecords kNone;
            records = &kNone;
        }
        return self != nullptr && records != nullptr && set(*self, *records);
    };
    return f;
}

template <class T>
ComponentRegistry::TypeInfo ComponentRegistry::Describe(std::vector<Field> fields, DescribeFields describe) {
    TypeInfo info;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) info.create = &Make<T>;
    info.matches = &IsComponentOf<T>;
    info.describe = describe;
    info.fields = std::move(fields);
    info.type = typeid(T);
    if constexpr (std::is_base_of_v<Behaviour, T> && !std::is_same_v<Behaviour, T>)
        info.base = "Behaviour";
    else if constexpr (!std::is_same_v<Component, T>)
        info.base = "Component";
    return info;
}

// The built-in types of the rooms above the scene (the UI's), handed to `add` when the registry is
// first used. Defined at the engine's top (BuiltinComponentTypes.cpp), where every room is known,
// so that the scene room includes nothing above it.
void AddBuiltinComponentTypes(const std::function<void(std::string, ComponentRegistry::TypeInfo)>& add);

}  // namespace engine
