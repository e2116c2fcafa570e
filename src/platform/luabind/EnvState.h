#pragma once
// Internal to the binding: what an environment holds beside its lua_State, and how a host object
// lives inside a userdata. Not included outside src/platform/luabind.
//
// Invariants:
//  - The lua_State's extra space holds its EnvState*, so every trampoline finds its environment
//    in one load (coroutines inherit the pointer).
//  - `depth` counts host-to-script calls in progress. The state is closed only at depth 0: a
//    Dispose during a call sets `disposed` (all handles go quiet at once) and parks the last
//    strong reference in `selfKeep` until the outermost call returns.
//  - Every host object shown to scripts is one Box userdata; the weak-valued identity table maps
//    the object's complete address to its Box, so one object is one Lua value.
#include <lua.hpp>

#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/luabind/Callable.h"
#include "platform/luabind/Environment.h"

namespace luabind::detail {

struct OverloadSet {
    std::string name;  // "Class.Method", for messages
    ClassInfo* cls = nullptr;
    bool isStatic = false;
    std::vector<std::unique_ptr<Callable>> overloads;
};

struct Property {
    std::string name;
    ClassInfo* cls = nullptr;
    std::unique_ptr<Callable> get;
    std::unique_ptr<Callable> set;
};

struct ClassInfo {
    std::string name;
    const std::type_info* type = nullptr;
    EngineObjectOf engineObject = nullptr;  // set for engine objects: they can be destroyed
    EnvState* env = nullptr;
    ClassInfo* base = nullptr;
    Upcast up = nullptr;            // this class's pointer to the base's
    int metatable = LUA_NOREF;      // of instances
    int members = LUA_NOREF;        // name -> method closure, or light userdata Property*
    int classTable = LUA_NOREF;     // the global: static functions, enums, constructor
    int statics = LUA_NOREF;        // name -> light userdata Property* (static properties)
    bool hasProperties = false;
    std::unordered_map<std::string, std::unique_ptr<OverloadSet>> methods;
    std::unordered_map<std::string, std::unique_ptr<OverloadSet>> staticMethods;
    std::vector<std::unique_ptr<Property>> properties;
    std::unique_ptr<OverloadSet> constructor;
};

constexpr uint32_t kBoxMagic = 0x5a4f5256;  // tells our userdata from anyone else's

struct Box {
    uint32_t magic = kBoxMagic;
    ClassInfo* cls = nullptr;
    void* ptr = nullptr;  // the object as cls's type
    void* key = nullptr;  // its identity (complete address)
    std::shared_ptr<void> keep;
};

struct EnvState : std::enable_shared_from_this<EnvState> {
    lua_State* L = nullptr;
    bool disposed = false;
    int depth = 0;
    std::shared_ptr<EnvState> selfKeep;
    std::string error;  // a trampoline's message on its way to lua_error
    std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes;
    // FindClass's recent answers by the address of the type's record, which spares hashing the
    // type's name on every argument; classes live as long as the state, so entries never go stale.
    struct ClassCacheEntry {
        const std::type_info* type = nullptr;
        ClassInfo* cls = nullptr;
    };
    std::array<ClassCacheEntry, 16> classCache{};
    std::vector<Environment::Loader> loaders;
    int identity = LUA_NOREF;

    EnvState() = default;
    EnvState(const EnvState&) = delete;
    EnvState& operator=(const EnvState&) = delete;
    ~EnvState();
};

struct RefSlot {
    std::weak_ptr<EnvState> env;
    EnvState* raw = nullptr;
    int ref = LUA_NOREF;
    RefSlot() = default;
    RefSlot(const RefSlot&) = delete;
    RefSlot& operator=(const RefSlot&) = delete;
    ~RefSlot();
};

inline EnvState* StateOf(lua_State* L) { return *static_cast<EnvState**>(lua_getextraspace(L)); }

// Host-to-script call bookkeeping (see `depth`). After LeaveCall the state may be gone.
void CloseDeferred(EnvState* st);
inline void EnterCall(EnvState* st) { ++st->depth; }
inline void LeaveCall(EnvState* st) {
    if (--st->depth == 0 && st->selfKeep) CloseDeferred(st);
}

// Message handler for lua_pcall: turns the error value into {message, traceback}.
int MessageHandler(lua_State* L);
// After a failed lua_pcall: reads the handler's result at the top and throws ScriptError.
[[noreturn]] void ThrowCallError(lua_State* L, int status);

// The trampolines' error path: composes the message while C++ objects may be alive...
void SetError(lua_State* L, const std::string& text, bool withWhere = true);
// ...and raises it from a frame that holds none.
int RaiseError(lua_State* L);

Box* ToBox(lua_State* L, int idx);
ClassInfo* FindClass(EnvState* st, const std::type_info& type);
// The object as `to`, or null when `from` does not derive from it.
void* CastTo(const ClassInfo* from, void* p, const ClassInfo* to);
std::string TypeNameAt(lua_State* L, int idx);

// Globals every environment has (CsObjIsNull); installed by the Environment.
void InstallObjectHelpers(lua_State* L);

}  // namespace luabind::detail
