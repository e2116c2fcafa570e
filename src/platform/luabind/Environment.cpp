/*
 * Owns a Lua state and lets the host run source text, exchange globals, create tables and supply
 * modules. The constructor stores the EnvState pointer in the state's extra space, which is how
 * callbacks such as the module searcher find the loaders. DoString raises the call depth, runs the
 * chunk under MessageHandler and passes a failure to ThrowCallError, which rethrows it as
 * ScriptError. Dispose gives up the host's reference, and the EnvState destructor closes the Lua
 * state, at the latest possible point if a call is still running. Afterwards GetGlobal and
 * NewTable return empty results, while DoString throws.
 */
#include "platform/luabind/Environment.h"

#include <cstdlib>
#include <new>

#include "platform/engine/core/Console.h"
#include "platform/luabind/EnvState.h"
#include "platform/luabind/ScriptError.h"
#include "platform/luabind/Stack.h"
#include "platform/luabind/StackCheck.h"

// Call flow of the error paths:
//   host -> script   EnterCall, lua_pcall with MessageHandler, ThrowCallError on failure
//   script -> host   trampoline -> inner function (try/catch, C++ objects) -> SetError ->
//                    back in the trampoline's frame: RaiseError (lua_error)
namespace luabind {
namespace detail {
namespace {

// Exhaustion is fatal instead of a Lua memory error: a memory error may be raised by any API
// call, and from binding code holding C++ objects that long jump would skip their destructors.
void* Allocate(void*, void* ptr, size_t, size_t nsize) {
    // Lua's allocator contract: size 0 means free and must yield null. Other sizes go to realloc,
    // which acts as malloc for a null ptr, so creating, growing and shrinking share one path.
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    if (p == nullptr) {
        engine::Console::LogError("Lua environment: out of memory");
        std::abort();
    }
    return p;
}

// Lua calls this when an error is raised outside any protected call. The message falls back to "?"
// because lua_tostring gives null for values that are neither strings nor numbers.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    engine::Console::LogError(std::string("Lua environment: unprotected error: ") + (msg ? msg : "?"));
    std::abort();
}

// package.searchers entry: asks the host loaders in order.
int RunSearcher(lua_State* L) noexcept {
    EnvState* st = StateOf(L);
    const StackCheck stack(L, "module searcher");
    try {
        const std::string requested = lua_tostring(L, 1) ? lua_tostring(L, 1) : "";
        for (const Environment::Loader& loader : st->loaders) {
            // Copied afresh for each loader, so a change one loader makes to the name does not
            // reach the next.
            std::string name = requested;
            std::optional<std::vector<uint8_t>> bytes;
            try {
                bytes = loader(name);
            } catch (const std::exception& e) {
                // A throwing loader ends the search with an error, unlike one that returns no
                // bytes, which passes the request on to the next.
                SetError(L, "error loading module '" + requested + "': " + e.what());
                return -1;
            }
            if (!bytes) continue;
            // The leading @ tells Lua the chunk name is a file name: a module named game.ui gives
            // messages starting "game.ui:12:" instead of a quoted piece of source.
            const std::string chunk = "@" + name;
            // Mode "t" accepts source text and rejects precompiled chunks.
            const int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(bytes->data()), bytes->size(),
                                                chunk.c_str(), "t");
            if (status != LUA_OK) {
                const std::string why = lua_tostring(L, -1) ? lua_tostring(L, -1) : "load failed";
                lua_pop(L, 1);
                SetError(L, "error loading module '" + requested + "':\n\t" + why);
                return -1;
            }
            // require calls the chunk with the module name and this extra value, so the script
            // sees the loader's final name as its second argument.
            lua_pushlstring(L, name.data(), name.size());  // [-2] chunk [-1] its name, passed to it
            return stack.Returning(2);
        }
        // Returning a string is not an error: require moves on to the next searcher and adds the
        // text to its message if none finds the module.
        const std::string none = "\n\tno host loader has '" + requested + "'";
        lua_pushlstring(L, none.data(), none.size());
        return stack.Returning(1);
    } catch (const std::exception& e) {
        SetError(L, e.what());
    }
    return -1;
}

// A negative count means SetError has already stored the message. RunSearcher's strings and
// buffers are destroyed by then, so the long jump skips no destructor.
int Searcher(lua_State* L) {
    const int n = RunSearcher(L);
    if (n >= 0) return n;
    return RaiseError(L);
}

// Inserts fn at position 2 of package.searchers: after the preload searcher, before the files.
void InstallSearcher(lua_State* L) {
    lua_getglobal(L, "package");            // [-1] package
    lua_getfield(L, -1, "searchers");       // [-1] searchers
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    // Moves entries from the top down so that none is overwritten before it is copied: with four
    // searchers, 4 goes to 5, 3 to 4 and 2 to 3, which frees slot 2.
    for (lua_Integer i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, &Searcher);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

// Restores the stack on every way out of a host-side operation.
class StackRestore {
public:
    explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackRestore() { lua_settop(L_, top_); }
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;
    int top() const { return top_; }

private:
    lua_State* L_;
    int top_;
};

// Ties the depth count to a scope, so it also falls when an exception leaves the call. The
// destructor may close the Lua state, so nothing may use the state after it.
class CallDepth {
public:
    explicit CallDepth(EnvState* st) : st_(st) { EnterCall(st_); }
    ~CallDepth() { LeaveCall(st_); }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;

private:
    EnvState* st_;
};

// Fetches the globals table from the registry so that callers can use raw access. A metamethod on
// the globals could raise an error, and outside lua_pcall that would end in Panic.
void PushGlobals(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS); }

}  // namespace

EnvState::~EnvState() {
    // L is null when lua_newstate failed. Closing runs the remaining finalizers, and in the
    // destructor body the class records and other members still exist for them.
    if (L != nullptr) lua_close(L);
}

// Moving selfKeep into a local empties the member before the last reference goes. If no one else
// holds the state, it is destroyed when this function returns, and st dangles from then on.
void CloseDeferred(EnvState* st) {
    // The environment was disposed during a call: close it now that nothing runs in it.
    std::shared_ptr<EnvState> last = std::move(st->selfKeep);
}

// Runs at the point of the error, before the stack unwinds, which is why the traceback can still
// be taken here. Strings and numbers are kept as they are.
int MessageHandler(lua_State* L) {
    // [1] error value
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            lua_replace(L, 1);
        } else {
            // A table without __tostring, for example, is reported as "(error object is a table
            // value)".
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            lua_replace(L, 1);
        }
    }
    // Level 1 leaves this handler out of the traceback.
    luaL_traceback(L, L, nullptr, 1);  // [2] traceback
    lua_createtable(L, 2, 0);          // [3] {message, traceback}
    lua_pushvalue(L, 1);
    lua_rawseti(L, 3, 1);
    lua_pushvalue(L, 2);
    lua_rawseti(L, 3, 2);
    return 1;
}

void ThrowCallError(lua_State* L, int status) {
    std::string message;
    std::string traceback;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 1);
        if (const char* m = lua_tostring(L, -1)) message = m;
        lua_rawgeti(L, -2, 2);
        if (const char* t = lua_tostring(L, -1)) traceback = t;
        lua_pop(L, 2);
    } else if (const char* m = lua_tostring(L, -1)) {
        message = m;  // the handler itself failed
    }
    // A script calling error("", 0) arrives with an empty message and is reported as "unknown
    // script error".
    if (message.empty()) message = status == LUA_ERRERR ? "error in error handling" : "unknown script error";
    // Both texts are already copied into C++ strings, so the Lua value that owned them can be
    // dropped.
    lua_pop(L, 1);
    throw ScriptError(std::move(message), std::move(traceback));
}

}  // namespace detail

using detail::EnvState;

// One allocation with the control block: while a reference's weak pointer lives, no other
// environment can take this state's address (the call path relies on it).
Environment::Environment() : state_(std::make_shared<EnvState>()) {
    lua_State* L = lua_newstate(&detail::Allocate, nullptr);
    if (L == nullptr) throw ScriptError("cannot create a Lua state");
    state_->L = L;
    *static_cast<EnvState**>(lua_getextraspace(L)) = state_.get();
    lua_atpanic(L, &detail::Panic);
    luaL_openlibs(L);

    // Weak values let the collector reclaim a Box that scripts no longer use, although this table
    // still lists it.
    lua_newtable(L);  // [-1] identity table, weak values
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    state_->identity = luaL_ref(L, LUA_REGISTRYINDEX);

    // Has to follow luaL_openlibs, which creates the package table that InstallSearcher edits.
    detail::InstallSearcher(L);
    detail::InstallObjectHelpers(L);
}

Environment::~Environment() { Dispose(); }

bool Environment::IsRunning() const { return state_ != nullptr; }

// The environment counts as stopped immediately, even from inside a running script. The extra
// reference must be parked before the reset, or the state could be closed beneath the active call.
// A second Dispose does nothing.
void Environment::Dispose() {
    if (!state_) return;
    state_->disposed = true;
    if (state_->depth > 0) state_->selfKeep = state_;
    state_.reset();
}

lua_State* Environment::state() const { return state_ ? state_->L : nullptr; }

// The preload searcher comes before the host loaders, so a module registered here wins over a
// loader offering the same name. Registering a name again replaces its opener.
void Environment::RegisterModule(std::string_view name, lua_CFunction opener) {
    if (!state_ || opener == nullptr) return;
    lua_State* L = state_->L;
    detail::StackRestore restore(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);  // [-1] package.preload
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcfunction(L, opener);
    lua_rawset(L, -3);
}

void Environment::AddLoader(Loader loader) {
    if (state_ && loader) state_->loaders.push_back(std::move(loader));
}

std::vector<Value> Environment::DoString(std::string_view source, std::string_view chunkName) {
    if (!state_) throw ScriptError("the Lua environment is disposed");
    EnvState* st = state_.get();
    lua_State* L = st->L;
    // Declared before restore so that it is destroyed after it: the stack must be reset while the
    // state is certainly open, since leaving the call may close it.
    detail::CallDepth depth(st);
    detail::StackRestore restore(L);
    if (!lua_checkstack(L, LUA_MINSTACK)) throw ScriptError("Lua stack overflow");
    lua_pushcfunction(L, &detail::MessageHandler);
    const int handler = lua_gettop(L);
    const std::string name(chunkName);
    if (luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t") != LUA_OK) {
        // Syntax errors bypass the message handler, so the value here is a plain message and the
        // exception carries no traceback.
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load chunk";
        throw ScriptError(std::move(message));
    }
    const int status = lua_pcall(L, 0, LUA_MULTRET, handler);
    if (status != LUA_OK) detail::ThrowCallError(L, status);
    std::vector<Value> results;
    // Results lie directly above the handler: with the handler at 1, a chunk ending in "return 4,
    // 5" leaves them at 2 and 3.
    for (int i = handler + 1; i <= lua_gettop(L); ++i) results.push_back(detail::GetValue(L, i));
    return results;
}

Value Environment::GetGlobal(std::string_view name) const {
    if (!state_) return {};
    lua_State* L = state_->L;
    detail::StackRestore restore(L);
    detail::PushGlobals(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    return detail::GetValue(L, -1);
}

// A raw write, so a __newindex on the globals table is not triggered. On a disposed environment
// the call is ignored.
void Environment::SetGlobal(std::string_view name, const Value& value) {
    if (!state_) return;
    lua_State* L = state_->L;
    detail::StackRestore restore(L);
    detail::PushGlobals(L);
    lua_pushlstring(L, name.data(), name.size());
    detail::PushValue(L, value);
    lua_rawset(L, -3);
}

Function Environment::GetFunction(std::string_view name) const {
    const Value v = GetGlobal(name);
    Function f = v.AsFunction();
    // A missing global yields an empty Function quietly; the warning is for a name that holds
    // something else.
    if (!f && !v.IsNil()) {
        engine::Console::LogWarning("Lua environment: global '" + std::string(name) + "' is not a function");
    }
    return f;
}

Table Environment::NewTable() {
    if (!state_) return {};
    lua_State* L = state_->L;
    detail::StackRestore restore(L);
    lua_newtable(L);
    // The reference is made before restore pops the table, so the table stays reachable once its
    // stack slot is gone.
    return Table(detail::MakeRef(L, -1));
}

}  // namespace luabind
