#pragma once
// Host-side handles to script values, and the dynamic value the host passes to scripts.
//
//   Ref       one registry reference to any Lua value; copies share it, the last copy frees it.
//             A Ref never keeps its environment alive: once the environment is disposed every
//             Ref reads as empty and its release is a no-op.
//   Table     a Ref known to be a table (script objects, argument lists).
//   Function  a Ref known to be a function; Call runs it protected and throws ScriptError.
//   Value     what a host argument or result can be: nil, boolean, integer, number, string
//             (also raw bytes), a host object, a list of values, or a Ref.
// Main thread only, like everything that touches an environment.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace luabind {

namespace detail {
struct EnvState;
struct RefSlot;
}  // namespace detail

// A host object on its way to a script. `ptr` is its address as `type`; `complete` and
// `dynamicType` name the whole object (they differ from ptr/type for a base-class pointer to a
// derived object), so that the object gets its most derived registered class and one identity.
struct ObjectRef {
    void* ptr = nullptr;
    const std::type_info* type = nullptr;
    void* complete = nullptr;
    const std::type_info* dynamicType = nullptr;
    std::shared_ptr<void> keep;  // empty: the host keeps the object alive itself (singletons)
};

template <class T>
ObjectRef MakeObjectRef(T* p, std::shared_ptr<void> keep) {
    ObjectRef r;
    if (p == nullptr) return r;
    r.ptr = const_cast<void*>(static_cast<const void*>(p));
    r.type = &typeid(T);
    if constexpr (std::is_polymorphic_v<T>) {
        r.complete = const_cast<void*>(dynamic_cast<const void*>(p));
        r.dynamicType = &typeid(*p);
    } else {
        r.complete = r.ptr;
        r.dynamicType = r.type;
    }
    // Objects that know their owner (engine objects) are held by scripts even when pushed raw.
    if constexpr (requires { p->weak_from_this(); }) {
        if (!keep) keep = std::const_pointer_cast<void>(std::static_pointer_cast<const void>(p->weak_from_this().lock()));
    }
    r.keep = std::move(keep);
    return r;
}

class Ref {
public:
    Ref() = default;
    // True while it refers to a value of a running environment.
    bool valid() const;
    explicit operator bool() const { return valid(); }
    // LUA_TNIL .. LUA_TTHREAD of the referred value; LUA_TNONE (-1) when empty.
    int luaType() const { return valid() ? type_ : -1; }
    void Reset() { *this = Ref(); }
    // The same registry slot (so the same Lua value), not Lua equality.
    bool SameAs(const Ref& other) const { return slot_ == other.slot_; }

    // For the binding's own code: the environment and registry index behind this reference.
    // The liveness test and the index live here, not in the shared slot, so that calling through
    // a reference touches no other memory than the reference itself and its environment.
    detail::EnvState* state() const { return raw_; }
    int index() const { return index_; }
    Ref(std::shared_ptr<detail::RefSlot> slot, std::weak_ptr<detail::EnvState> env, detail::EnvState* raw, int index,
        int type)
        : slot_(std::move(slot)), env_(std::move(env)), raw_(raw), index_(index), type_(type) {}

private:
    std::shared_ptr<detail::RefSlot> slot_;  // frees the registry slot with the last copy
    std::weak_ptr<detail::EnvState> env_;
    detail::EnvState* raw_ = nullptr;
    int index_ = -2;  // LUA_NOREF
    int type_ = -1;
};

class Value;

class Function {
public:
    Function() = default;
    explicit Function(Ref ref);
    bool valid() const { return ref_.valid(); }
    explicit operator bool() const { return valid(); }
    const Ref& ref() const { return ref_; }
    void Reset() { ref_.Reset(); }

    // Runs the function protected. Throws ScriptError on a script error or when the handle is
    // empty; returns nothing (an empty vector) when its environment was disposed.
    std::vector<Value> Call(std::span<const Value> args = {}) const;
    std::vector<Value> Call(std::initializer_list<Value> args) const;

private:
    Ref ref_;
};

class Table {
public:
    Table() = default;
    explicit Table(Ref ref);
    bool valid() const { return ref_.valid(); }
    explicit operator bool() const { return valid(); }
    const Ref& ref() const { return ref_; }
    void Reset() { ref_.Reset(); }
    bool SameAs(const Table& other) const { return ref_.SameAs(other.ref_); }

    // Reads honour metatables (a script object finds its class's functions); a failing
    // metamethod throws ScriptError. Nil when the table's environment is gone.
    Value Get(std::string_view key) const;
    Value Get(int64_t index) const;
    void Set(std::string_view key, const Value& value) const;
    // The field as a function; empty when it is missing or not a function.
    Function GetFunction(std::string_view key) const;
    // The border of the array part (#t without metamethods).
    int64_t Length() const;

private:
    Ref ref_;
};

class Value {
public:
    enum class Kind { Nil, Boolean, Integer, Number, String, Object, List, Ref };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) : data_(static_cast<int64_t>(i)) {}
    template <class F>
        requires std::is_floating_point_v<F>
    Value(F f) : data_(static_cast<double>(f)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(std::vector<Value> list) : data_(std::move(list)) {}
    Value(ObjectRef object) : data_(std::move(object)) {}
    Value(luabind::Ref ref) : data_(std::move(ref)) {}
    Value(const Table& t) : data_(t.ref()) {}
    Value(const Function& f) : data_(f.ref()) {}

    static Value Bytes(std::span<const uint8_t> bytes) {
        return Value(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    template <class T>
    static Value Object(const std::shared_ptr<T>& p) {
        return Value(MakeObjectRef(p.get(), p));
    }
    template <class T>
    static Value Object(T* p) {
        return Value(MakeObjectRef(p, nullptr));
    }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool IsNil() const { return kind() == Kind::Nil; }
    // Typed reads; a value of another kind reads as false / 0 / "" / empty.
    bool AsBool() const;
    int64_t AsInteger() const;  // numbers with an integral value count
    double AsNumber() const;    // integers count
    const std::string& AsString() const;
    const std::vector<Value>& AsList() const;
    const ObjectRef* AsObject() const;
    Table AsTable() const;
    Function AsFunction() const;
    const luabind::Ref* AsRef() const;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, ObjectRef, std::vector<Value>, luabind::Ref> data_;
};

}  // namespace luabind
