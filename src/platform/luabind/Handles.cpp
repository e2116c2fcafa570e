/*
 * Turns a host call into a protected Lua call and checks the result's type. Most call operators
 * take the same path: Ready decides between throwing, skipping and going on, a CallScope is opened
 * on the function's reference, the arguments are pushed left to right, Call is given the argument
 * and result counts, and a result is read at First() while the scope is still open.
 * LuaBehaviourFunc makes the same steps by hand and so has to balance the stack and the
 * EnterCall/LeaveCall pair itself.
 */
#include "platform/luabind/Handles.h"

#include "platform/luabind/EnvState.h"
#include "platform/luabind/ScriptError.h"
#include "platform/luabind/Stack.h"

namespace luabind {
namespace detail {

// Tells two kinds of unusable handle apart: a reference with no state was never bound and throws,
// while one that has a state but is no longer valid gives false. Callers test this before opening
// a CallScope.
bool HandleBase::Ready() const {
    if (function_.ref().state() == nullptr) ThrowUndefined();
    return function_.valid();
}

void HandleBase::ThrowUndefined() const {
    throw ScriptError("attempt to call '" + (name_.empty() ? std::string("?") : name_) +
                      "', which the scripts do not define");
}

namespace {

void PushArg(lua_State* L, const Value& v) {
    try {
        PushValue(L, v);
    } catch (const std::exception& e) {
        throw ScriptError(std::string("cannot pass an argument: ") + e.what());
    }
}

// Tests the exact type, so a boolean or table result throws instead of turning into an empty
// string. A result of 12 gives "12".
std::string ResultString(lua_State* L, int idx, const std::string& name) {
    const int t = lua_type(L, idx);
    if (t == LUA_TNIL) return {};
    if (t != LUA_TSTRING && t != LUA_TNUMBER) {
        throw ScriptError("'" + name + "' returned a " + luaL_typename(L, idx) + ", not a string");
    }
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);  // a number is converted in place: it is our copy
    // Built from pointer and length, so zero bytes inside the script's string are kept.
    return {s, n};
}

void PushSelf(lua_State* L, const Table& self) {
    const Ref& r = self.ref();
    if (!r.valid()) {
        lua_pushnil(L);
        return;
    }
    // A registry index means something only in its own state; used in another, it would fetch an
    // unrelated value.
    if (r.state() != StateOf(L)) throw ScriptError("a script object of another environment");
    lua_rawgeti(L, LUA_REGISTRYINDEX, r.index());
}

}  // namespace
}  // namespace detail

void LuaFunction::operator()() const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    call.Call(0, 0);
}

Table NewLuaObject::operator()(std::string_view className, std::span<const Value> args) const {
    if (!Ready()) return {};
    detail::CallScope call(function_.ref());
    lua_State* L = call.L();
    lua_pushlstring(L, className.data(), className.size());
    lua_createtable(L, static_cast<int>(args.size()), 0);
    lua_Integer k = 0;
    for (const Value& v : args) {
        detail::PushArg(L, v);
        // The value is on top and the list just below it, hence -2; storing pops the value. Two
        // arguments land at keys 1 and 2.
        lua_rawseti(L, -2, ++k);
    }
    call.Call(2, 1);
    const int r = call.First();
    if (lua_isnil(L, r)) return {};
    if (lua_type(L, r) != LUA_TTABLE) {
        throw ScriptError("'" + name_ + "' returned a " + luaL_typename(L, r) + ", not a table");
    }
    return Table(detail::MakeRef(L, r));
}

void DispatchServerMsg::operator()(std::span<const uint8_t> payload) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    lua_pushlstring(call.L(), reinterpret_cast<const char*>(payload.data()), payload.size());
    call.Call(1, 0);
}

bool LuaBoolFunction::operator()() const {
    if (!Ready()) return false;
    detail::CallScope call(function_.ref());
    lua_State* L = call.L();
    call.Call(0, 1);
    const int r = call.First();
    if (lua_isnil(L, r)) return false;
    // No truthiness here: a script returning 0 or "false" gets an error, not true.
    if (lua_type(L, r) != LUA_TBOOLEAN) {
        throw ScriptError("'" + name_ + "' returned a " + luaL_typename(L, r) + ", not a boolean");
    }
    return lua_toboolean(L, r) != 0;
}

std::string LuaStringFunction::operator()() const {
    if (!Ready()) return {};
    detail::CallScope call(function_.ref());
    call.Call(0, 1);
    return detail::ResultString(call.L(), call.First(), name_);
}

std::string LuaStringFunction2::operator()(std::string_view arg) const {
    if (!Ready()) return {};
    detail::CallScope call(function_.ref());
    lua_pushlstring(call.L(), arg.data(), arg.size());
    call.Call(1, 1);
    return detail::ResultString(call.L(), call.First(), name_);
}

void LuaStringAction::operator()(std::string_view arg) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    lua_pushlstring(call.L(), arg.data(), arg.size());
    call.Call(1, 0);
}

void LuaAction::operator()(const Value& arg) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    detail::PushArg(call.L(), arg);
    call.Call(1, 0);
}

// Called every frame for every script object, so written out on the C API: one liveness test,
// no stack bookkeeping beyond what the call itself needs.
void LuaBehaviourFunc::operator()(const Table& self) const {
    const Ref& fn = function_.ref();
    detail::EnvState* st = fn.state();
    if (st == nullptr) ThrowUndefined();
    if (!fn.valid()) return;
    const Ref& obj = self.ref();
    // A reference holds on to its environment's memory, so a reference with the same state is
    // one of this live environment: only another needs a test of its own.
    const bool hasSelf = obj.state() == st || obj.valid();
    // Only a live object of another environment throws; an empty or disposed one is passed as nil.
    if (hasSelf && obj.state() != st) throw ScriptError("a script object of another environment");
    lua_State* L = st->L;
    // Every frame of the stack may use LUA_MINSTACK slots: only a fuller one needs growing.
    if (lua_gettop(L) > LUA_MINSTACK - 3 && !lua_checkstack(L, 3)) throw ScriptError("Lua stack overflow");
    // Comes after the checks that throw, so those exits owe no LeaveCall.
    detail::EnterCall(st);
    lua_pushcfunction(L, &detail::MessageHandler);  // [-3] handler
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn.index());
    if (hasSelf) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, obj.index());
    } else {
        lua_pushnil(L);
    }
    // With one argument on top, the function is at -2 and the handler at -3.
    const int status = lua_pcall(L, 1, 0, -3);
    if (status != LUA_OK) {
        try {
            detail::ThrowCallError(L, status);  // pops the error value
        } catch (...) {
            // The error value is already gone, so this removes the handler.
            lua_pop(L, 1);
            detail::LeaveCall(st);
            throw;
        }
    }
    lua_pop(L, 1);
    // Must stay last: a Dispose made by the script may close the state once the call is over, so
    // the stack is restored first.
    detail::LeaveCall(st);
}

void LuaBehaviourFunc1::operator()(const Table& self, const Value& value) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    detail::PushSelf(call.L(), self);
    detail::PushArg(call.L(), value);
    call.Call(2, 0);
}

void LuaBehaviourFunc2::operator()(const Table& self, std::span<const Value> values) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    lua_State* L = call.L();
    // Pushing does not grow the stack, so room is reserved first. With LUA_MINSTACK at 20, 30
    // values ask for 50 slots, which covers the script object and leaves some spare.
    if (!lua_checkstack(L, static_cast<int>(values.size()) + LUA_MINSTACK)) throw ScriptError("Lua stack overflow");
    detail::PushSelf(L, self);
    for (const Value& v : values) detail::PushArg(L, v);
    // The extra one counts the script object: three values make four arguments.
    call.Call(static_cast<int>(values.size()) + 1, 0);
}

void LuaDragBehaviourFunc::operator()(const Table& self, const Value& event) const {
    if (!Ready()) return;
    detail::CallScope call(function_.ref());
    detail::PushSelf(call.L(), self);
    detail::PushArg(call.L(), event);
    call.Call(2, 0);
}

}  // namespace luabind
