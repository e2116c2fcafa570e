#pragma once
// What Class<T> hands to the runtime for every bound member: a Callable per C++ function, and a
// handful of non-template registration calls (ClassRegistry.cpp) that build the Lua side.
//
// A Callable is called by one shared trampoline (ClassRegistry.cpp), which has already checked
// and cast `self` (null for static members), and returns how many results it pushed. It may
// throw: the trampoline catches everything and raises the script error only after every C++
// object of the call is gone.
#include <lua.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace engine {
class Component;
class Object;
}

namespace luabind {

class Environment;

namespace detail {

struct ClassInfo;

class Callable {
public:
    explicit Callable(int arity) : arity_(arity) {}
    virtual ~Callable() = default;
    // Arguments start at stack index `base`.
    virtual int Call(lua_State* L, void* self, int base) const = 0;
    // Sum of the arguments' scores, 0 when any does not fit (only used to choose overloads).
    virtual int Score(lua_State* L, int base) const = 0;
    // Lua arguments taken, not counting self and out parameters.
    int arity() const { return arity_; }

private:
    int arity_;
};

using EngineObjectOf = const engine::Object* (*)(void*);
using Upcast = void* (*)(void*);

// Registers (or finds, when called again) the class for `type` under a dotted global name.
ClassInfo* RegisterClass(Environment& env, std::string_view name, const std::type_info& type, EngineObjectOf engineObject);
void AddMethod(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> fn, bool isStatic);
// A method read as a function already bound to its object (obj.Name() and f = obj.Name; f()).
void AddBoundMethod(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> fn);
// Either accessor may be null (read-only or write-only).
void AddProperty(ClassInfo* cls, std::string_view name, std::unique_ptr<Callable> get, std::unique_ptr<Callable> set,
                 bool isStatic);
void AddEnum(ClassInfo* cls, std::string_view name, std::initializer_list<std::pair<const char*, lua_Integer>> values);
void AddBase(ClassInfo* cls, const std::type_info& base, Upcast up);
// Calling the class table, or Class.New(...), constructs an object.
void AddConstructor(ClassInfo* cls, std::unique_ptr<Callable> fn);

using ComponentOf = engine::Component* (*)(void*);
// Every field the component registry describes for `typeName` (its bases' included) becomes a
// property; false (logged) for a type the registry does not know.
bool AddComponentFields(ClassInfo* cls, std::string_view typeName, ComponentOf component);

}  // namespace detail
}  // namespace luabind
