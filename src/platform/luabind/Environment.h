#pragma once
// A Lua environment: one interpreter state with the standard libraries, the host's classes and
// modules, and custom loaders behind `require`.
//
// Errors: a script error while the host runs a chunk or calls a function throws ScriptError
// (message and traceback) out of that call; nothing else in this layer throws. Host code called
// by scripts may throw anything: the binding turns it into a script error at the call site.
//
// Dispose (or destruction) closes the state. Every handle taken from it (Ref, Table, Function,
// the typed handles, callbacks held by host objects) then reads as empty and does nothing; a
// Dispose from inside a running script call takes effect at once for handles and closes the
// state when that call has returned.
//
// Main thread only. The standard allocator is used with out-of-memory treated as fatal, so that
// no API call made by binding code can long-jump past C++ objects.
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/luabind/Value.h"

namespace luabind {

class Environment {
public:
    // Receives the module name given to `require` and returns the module's source or nothing.
    // It may rewrite the name; the result is the chunk name of the loaded module.
    using Loader = std::function<std::optional<std::vector<uint8_t>>(std::string& name)>;

    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    bool IsRunning() const;
    void Dispose();

    // `require name` calls opener(name) once, as for any luaopen_ function, and caches the result.
    void RegisterModule(std::string_view name, lua_CFunction opener);
    // Loaders are asked in the order they were added, after preloaded modules and before the
    // interpreter's own file searchers.
    void AddLoader(Loader loader);

    // Runs source text as a chunk; errors and messages name the chunk as [string "chunkName"].
    // Returns what the chunk returns. Throws ScriptError.
    std::vector<Value> DoString(std::string_view source, std::string_view chunkName = "chunk");

    // Globals are read and written raw: a global table guarded by metamethods does not interfere.
    Value GetGlobal(std::string_view name) const;
    void SetGlobal(std::string_view name, const Value& value);
    // Empty when the global is missing or not a function.
    Function GetFunction(std::string_view name) const;
    // One of the typed handles of Handles.h, bound to the global of that name.
    template <class Handle>
    Handle GetHandle(std::string_view name) const {
        return Handle(GetFunction(name), name);
    }
    Table NewTable();

    // The main thread's state for raw C API work (modules, tests); null once disposed.
    lua_State* state() const;

private:
    std::shared_ptr<detail::EnvState> state_;
};

}  // namespace luabind
