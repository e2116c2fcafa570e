#pragma once
// Typed handles to script functions: the host calls a script function like a host function,
// with checked argument and result types.
//
// Every handle wraps a reference to one Lua function and the name it was bound under. Calling:
//  - an empty handle (the script did not define the function) throws ScriptError;
//  - a handle whose environment was disposed does nothing and returns an empty result;
//  - a script error, or a result of the wrong type, throws ScriptError (message and traceback).
// Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/luabind/Value.h"

namespace luabind {
namespace detail {

class HandleBase {
public:
    HandleBase() = default;
    HandleBase(Function function, std::string_view name) : function_(std::move(function)), name_(name) {}
    // Bound to a function (of an environment that may have gone since).
    explicit operator bool() const { return function_.ref().state() != nullptr; }
    const std::string& name() const { return name_; }
    const Function& function() const { return function_; }
    // Binds the handle to another function (an empty one: unbound); its argument types stay.
    void Bind(Function function, std::string_view name) {
        function_ = std::move(function);
        name_ = name;
    }

protected:
    // Throws for an empty handle; false when the environment is gone (skip the call).
    bool Ready() const;
    [[noreturn]] void ThrowUndefined() const;

    Function function_;
    std::string name_;
};

}  // namespace detail

// No arguments, no result.
class LuaFunction : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()() const;
};

// (class name, argument list) -> the new script object; an empty Table when the script returns nil.
class NewLuaObject : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    Table operator()(std::string_view className, std::span<const Value> args) const;
};

// (payload bytes) -> nothing; the payload reaches the script as a string.
class DispatchServerMsg : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(std::span<const uint8_t> payload) const;
};

// () -> bool; nil counts as false.
class LuaBoolFunction : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    bool operator()() const;
};

// () -> string; nil gives "", a number its text.
class LuaStringFunction : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    std::string operator()() const;
};

// (string) -> string, results as LuaStringFunction.
class LuaStringFunction2 : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    std::string operator()(std::string_view arg) const;
};

// (string) -> nothing.
class LuaStringAction : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(std::string_view arg) const;
};

// (one value: a number, a list, an object...) -> nothing.
class LuaAction : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(const Value& arg) const;
};

// Script-object event functions, called with the script object first.
class LuaBehaviourFunc : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(const Table& self) const;
};

class LuaBehaviourFunc1 : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(const Table& self, const Value& value) const;
};

// The values are passed as separate arguments after the script object.
class LuaBehaviourFunc2 : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(const Table& self, std::span<const Value> values) const;
};

// (script object, pointer event).
class LuaDragBehaviourFunc : public detail::HandleBase {
public:
    using HandleBase::HandleBase;
    void operator()(const Table& self, const Value& event) const;
};

}  // namespace luabind
