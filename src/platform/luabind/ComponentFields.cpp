// Component fields as properties: the component registry's plain-data field descriptions (the
// same ones object templates are read with) read and written from scripts, so that a component
// type is described once.
#include <lua.hpp>

#include <string>
#include <vector>

#include "platform/engine/scene/ComponentRegistry.h"
#include "platform/engine/core/Console.h"
#include "platform/luabind/EnvState.h"
#include "platform/luabind/Stack.h"

namespace luabind::detail {
namespace {

using engine::ComponentRegistry;
using engine::FieldKind;
using engine::FieldValue;

// Declared ahead because PushRecords and PushField call each other: a record's member can itself
// be a record list.
void PushField(lua_State* L, const FieldValue& v);

// A list of records is an array of tables, one key per member given.
void PushRecords(lua_State* L, const engine::FieldRecords& records) {
    // Both size arguments are preallocation hints; the table contents come from the loops below.
    lua_createtable(L, static_cast<int>(records.size()), 0);  // [-1] list
    lua_Integer i = 0;
    for (const engine::FieldRecord& record : records) {
        lua_createtable(L, 0, static_cast<int>(record.members.size()));  // [-1] record
        for (const auto& [name, value] : record.members) {
            // PushField leaves one value on top, so the record sits at -2 for lua_setfield, which
            // pops the value. A member holding monostate pushes nil, which leaves its key absent.
            PushField(L, value);
            lua_setfield(L, -2, name.c_str());
        }
        // The increment comes first because Lua arrays start at 1: the first record goes to index
        // 1, the second to 2. The call pops the record and leaves the list on top.
        lua_rawseti(L, -2, ++i);
    }
}

// Visits the variant and pushes one Lua value whichever alternative it holds. PushRecords'
// relative indexes and FieldGetter's result count of 1 depend on that.
void PushField(lua_State* L, const FieldValue& v) {
    std::visit(
        [L](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<X, std::shared_ptr<engine::Object>>) {
                Convert<std::shared_ptr<engine::Object>>::Push(L, x);
            } else if constexpr (std::is_same_v<X, engine::FieldRecords>) {
                PushRecords(L, x);
            } else {
                Convert<X>::Push(L, x);  // value types are registered classes of their own
            }
        },
        v);
}

FieldValue ReadField(lua_State* L, int idx, FieldKind kind, const std::vector<ComponentRegistry::RecordMember>& members);

// Walks the array part by raw length, so a __len metamethod has no say and an empty table gives an
// empty list. Keys that are not among the described members are ignored without an error.
engine::FieldRecords ReadRecords(lua_State* L, int idx, const std::vector<ComponentRegistry::RecordMember>& members) {
    const int list = CheckTable(L, idx);
    engine::FieldRecords out;
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, list));
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, list, i);  // [-1] record
        if (!lua_istable(L, -1)) {
            // The record slot is popped before throwing, so the stack is back at the height it had
            // before this iteration.
            lua_pop(L, 1);
            throw ArgError{list, "record " + std::to_string(i) + " is not a table"};
        }
        engine::FieldRecord record;
        for (const ComponentRegistry::RecordMember& m : members) {
            // Raw reads: a metamethod must not raise an error past the C++ objects of this frame.
            lua_pushlstring(L, m.name.data(), m.name.size());
            lua_rawget(L, -2);  // [-1] member value
            try {
                // A nil member is left out of the record instead of being stored as an empty
                // value. The index is absolute because a conversion may push values of its own,
                // which would shift -1.
                if (!lua_isnil(L, -1)) record.members.emplace_back(m.name, ReadField(L, lua_gettop(L), m.kind, {}));
            } catch (const ArgError& e) {
                // Drops the member value and the record. The new error points at the list, since
                // the inner index names a temporary slot; text T for member count of the second
                // record becomes "record 2, count: T".
                lua_pop(L, 2);
                throw ArgError{list, "record " + std::to_string(i) + ", " + m.name + ": " + e.text};
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        out.push_back(std::move(record));
    }
    return out;
}

// Picks the conversion from the declared kind, not from the Lua value's type, so a mismatch
// surfaces as the conversion's error. The members argument matters just for RecordList.
FieldValue ReadField(lua_State* L, int idx, FieldKind kind, const std::vector<ComponentRegistry::RecordMember>& members) {
    switch (kind) {
        case FieldKind::Bool:
            return Convert<bool>::Get(L, idx);
        case FieldKind::Int:
            return Convert<int>::Get(L, idx);
        case FieldKind::Float:
            return Convert<float>::Get(L, idx);
        case FieldKind::String:
            return Convert<std::string>::Get(L, idx);
        case FieldKind::Vector2:
            return Convert<engine::Vector2>::Get(L, idx);
        case FieldKind::Vector3:
            return Convert<engine::Vector3>::Get(L, idx);
        case FieldKind::Vector4:
            return Convert<engine::Vector4>::Get(L, idx);
        case FieldKind::Quaternion:
            return Convert<engine::Quaternion>::Get(L, idx);
        case FieldKind::Color:
            return Convert<engine::Color>::Get(L, idx);
        case FieldKind::AssetReference:
        case FieldKind::ObjectReference: {
            std::shared_ptr<void> keep;
            void* p = GetObject(L, idx, typeid(engine::Object), true, &keep);
            // Returns an empty pointer still typed as Object, so the variant holds the object
            // alternative and the field's setter can tell a null reference from no value.
            if (p == nullptr) return std::shared_ptr<engine::Object>();
            // The aliasing constructor shares ownership with keep while pointing at p. The
            // static_cast relies on GetObject having been asked for the engine::Object view,
            // because a cast from void* adjusts nothing.
            return std::shared_ptr<engine::Object>(std::move(keep), static_cast<engine::Object*>(p));
        }
        case FieldKind::RecordList:
            // Assigning nil to a record list field hands the setter an empty list instead of
            // raising an error.
            if (lua_isnoneornil(L, idx)) return engine::FieldRecords();
            return ReadRecords(L, idx, members);
        case FieldKind::None:
            break;
    }
    return {};
}

// Reads one field: component_ maps the script object to its component, whose value goes through
// PushField. It owns a copy of the Field, so it does not depend on the registry's list staying
// alive.
class FieldGetter final : public Callable {
public:
    FieldGetter(ComponentRegistry::Field field, ComponentOf component)
        : Callable(0), field_(std::move(field)), component_(component) {}
    int Call(lua_State* L, void* self, int) const override {
        PushField(L, field_.get(*component_(self)));
        return 1;
    }
    int Score(lua_State*, int) const override { return 1; }

private:
    ComponentRegistry::Field field_;
    ComponentOf component_;
};

// Writes one field. Two checks can refuse a value: ReadField throws when the Lua value does not
// convert, and field_.set returns false when it declines the converted one, which Call turns into
// an ArgError naming the field's type.
class FieldSetter final : public Callable {
public:
    FieldSetter(ComponentRegistry::Field field, ComponentOf component)
        : Callable(1), field_(std::move(field)), component_(component) {}
    int Call(lua_State* L, void* self, int base) const override {
        if (!field_.set(*component_(self), ReadField(L, base, field_.kind, field_.recordMembers))) {
            throw ArgError{base, field_.type + " expected, got " + TypeNameAt(L, base)};
        }
        return 0;
    }
    // The score ignores the argument's type, so a wrong value still reaches Call, where the error
    // can say what was expected.
    int Score(lua_State*, int) const override { return 1; }

private:
    ComponentRegistry::Field field_;
    ComponentOf component_;
};

}  // namespace

// Returns false for a null class or an unregistered component type, the latter with a log entry.
// True means the type was found, even if none of its fields became a property.
bool AddComponentFields(ClassInfo* cls, std::string_view typeName, ComponentOf component) {
    if (cls == nullptr) return false;
    if (ComponentRegistry::Find(typeName) == nullptr) {
        engine::Console::LogError("luabind: no component type '" + std::string(typeName) + "' for " + cls->name);
        return false;
    }
    for (ComponentRegistry::Field& f : ComponentRegistry::AllFields(typeName)) {
        if (f.kind == FieldKind::None) continue;  // declared only: nothing to read or write
        std::unique_ptr<Callable> get;
        std::unique_ptr<Callable> set;
        // An accessor the field lacks stays a null Callable, so the property is registered without
        // that direction.
        if (f.get) get = std::make_unique<FieldGetter>(f, component);
        if (f.set) set = std::make_unique<FieldSetter>(f, component);
        AddProperty(cls, f.name, std::move(get), std::move(set), false);
    }
    return true;
}

}  // namespace luabind::detail
