/*
 * Checks and converts values crossing between the Lua stack and C++. The readers test the Lua type
 * first and throw ArgError on a mismatch, while the scorers rate the fit as a number for overload
 * choice. PushValue and GetValue carry dynamically typed values; a table or function travels as a
 * registry reference, made by MakeRef and put back by PushRef. CallScope brackets a call into a
 * script: construction pushes the message handler and the function, the caller adds the arguments,
 * Call runs them protected, and the destructor restores the stack top.
 */
#include "platform/luabind/Stack.h"

#include <cmath>

#include "platform/luabind/EnvState.h"
#include "platform/luabind/ScriptError.h"

namespace luabind::detail {

void ThrowArgError(lua_State* L, int idx, const char* expected) {
    throw ArgError{idx, std::string(expected) + " expected, got " + TypeNameAt(L, idx)};
}

// The type test comes first because lua_tointegerx would also accept a string such as "10". A
// float with an integral value passes: 3.0 reads as 3, while 3.5 has no exact integer and throws.
// Both bounds are inclusive.
lua_Integer GetInteger(lua_State* L, int idx, lua_Integer lo, lua_Integer hi) {
    if (lua_type(L, idx) != LUA_TNUMBER) ThrowArgError(L, idx, "integer");
    int exact = 0;
    const lua_Integer v = lua_tointegerx(L, idx, &exact);
    if (!exact) throw ArgError{idx, "number has no integer representation"};
    if (v < lo || v > hi) throw ArgError{idx, "integer " + std::to_string(v) + " out of range"};
    return v;
}

lua_Number GetNumber(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) ThrowArgError(L, idx, "number");
    return lua_tonumber(L, idx);
}

bool GetBool(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TBOOLEAN) ThrowArgError(L, idx, "boolean");
    return lua_toboolean(L, idx) != 0;
}

std::string_view GetString(lua_State* L, int idx) {
    // Numbers are not converted: lua_tolstring would change the value in place.
    if (lua_type(L, idx) != LUA_TSTRING) ThrowArgError(L, idx, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return {s, n};
}

std::vector<uint8_t> GetBytes(lua_State* L, int idx) {
    if (std::vector<uint8_t> bytes; ReadByteArray(L, idx, &bytes)) return bytes;
    if (lua_type(L, idx) == LUA_TSTRING) {
        const std::string_view s = GetString(L, idx);
        return {s.begin(), s.end()};
    }
    if (lua_type(L, idx) != LUA_TTABLE) ThrowArgError(L, idx, "string or array of bytes");
    // Made absolute because the ArgError below carries this index, which must still name the
    // argument when other values are pushed.
    const int t = lua_absindex(L, idx);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(n));
    for (lua_Integer k = 1; k <= n; ++k) {
        lua_rawgeti(L, t, k);
        int exact = 0;
        const lua_Integer v = lua_tointegerx(L, -1, &exact);
        // Turns away numeric strings: lua_tointegerx would read "65" as 65 and report it as exact.
        const bool number = lua_type(L, -1) == LUA_TNUMBER;
        // Popped before the check, so that the throw leaves the stack as it was found.
        lua_pop(L, 1);
        if (!number || !exact || v < 0 || v > 255) {
            throw ArgError{t, "element " + std::to_string(k) + " is not a byte"};
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Callers push while they walk the table. ConvertMap pushes a nil key at once, after which -1
// would name that key instead of the table; the absolute index does not move.
int CheckTable(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE) ThrowArgError(L, idx, "table");
    return lua_absindex(L, idx);
}

// 3 scores 2, 3.0 scores 1 and 3.5 scores 0, so an integer overload is not chosen for a fraction.
int ScoreInteger(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    if (lua_isinteger(L, idx)) return 2;
    const lua_Number v = lua_tonumber(L, idx);
    return std::floor(v) == v ? 1 : 0;
}

// The mirror of ScoreInteger: 3 scores 1 here and 2 there, 3.0 the other way round, so each number
// subtype prefers its own overload.
int ScoreNumber(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) return 0;
    return lua_isinteger(L, idx) ? 1 : 2;
}

int ScoreType(lua_State* L, int idx, int luaType) { return lua_type(L, idx) == luaType ? 2 : 0; }

int ScoreBytes(lua_State* L, int idx) {
    // ScoreArray also gives 2 for a plain table, hence the userdata test: only a host byte array
    // is exact here, and a table falls through to 1.
    if (ScoreArray(L, idx, "byte") == 2 && lua_type(L, idx) == LUA_TUSERDATA) return 2;
    const int t = lua_type(L, idx);
    return t == LUA_TSTRING ? 2 : (t == LUA_TTABLE ? 1 : 0);
}

int ScoreNilOr(lua_State* L, int idx, int luaType) {
    if (lua_isnoneornil(L, idx)) return 1;
    return lua_type(L, idx) == luaType ? 2 : 0;
}

void PushRef(lua_State* L, const Ref& ref) {
    if (!ref.valid()) {
        lua_pushnil(L);
        return;
    }
    // An index has meaning only in the registry it was made in; used in another state it would
    // fetch an unrelated value.
    if (ref.state() != StateOf(L)) throw std::runtime_error("a value of another Lua environment");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref.index());
}

// The RefSlot owns the registry entry and frees it in its destructor. luaL_ref pops the pushed
// copy, so even a relative idx names the same value again when its type is read.
Ref MakeRef(lua_State* L, int idx) {
    EnvState* st = StateOf(L);
    auto slot = std::make_shared<RefSlot>();
    slot->env = st->weak_from_this();
    slot->raw = st;
    lua_pushvalue(L, idx);
    slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // Read out before the return, since the slot is moved from in the same argument list.
    const int index = slot->ref;
    return Ref(std::move(slot), st->weak_from_this(), st, index, lua_type(L, idx));
}

void PushValue(lua_State* L, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            lua_pushnil(L);
            return;
        case Value::Kind::Boolean:
            lua_pushboolean(L, value.AsBool() ? 1 : 0);
            return;
        case Value::Kind::Integer:
            lua_pushinteger(L, value.AsInteger());
            return;
        case Value::Kind::Number:
            lua_pushnumber(L, value.AsNumber());
            return;
        case Value::Kind::String: {
            const std::string& s = value.AsString();
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        case Value::Kind::Object:
            PushObject(L, *value.AsObject());
            return;
        case Value::Kind::List: {
            const std::vector<Value>& list = value.AsList();
            // Lists nest by recursion, so each level reserves its own two slots: the table and the
            // element being stored.
            if (!lua_checkstack(L, 2)) throw std::runtime_error("Lua stack overflow");
            lua_createtable(L, static_cast<int>(list.size()), 0);
            lua_Integer k = 0;
            for (const Value& v : list) {
                PushValue(L, v);
                lua_rawseti(L, -2, ++k);
            }
            return;
        }
        case Value::Kind::Ref:
            PushRef(L, *value.AsRef());
            return;
    }
}

// Keeps the number subtype: 3 becomes an integer value and 3.0 a double. A table comes back as a
// reference, not as a List, so a pushed List does not return as the same kind.
Value GetValue(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            return Value(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, idx)) return Value(static_cast<int64_t>(lua_tointeger(L, idx)));
            return Value(static_cast<double>(lua_tonumber(L, idx)));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return Value(std::string(s, n));
        }
        case LUA_TUSERDATA:
            // Userdata that is one of the binding's boxes becomes an object carrying the box's
            // owner in keep; other userdata is held by reference.
            if (const Box* b = ToBox(L, idx)) {
                ObjectRef o;
                o.ptr = b->ptr;
                o.type = b->cls->type;
                o.complete = b->key;
                o.dynamicType = b->cls->type;
                o.keep = b->keep;
                return Value(std::move(o));
            }
            return Value(MakeRef(L, idx));
        default:
            return Value(MakeRef(L, idx));
    }
}

// With an invalid reference Begin is skipped and L_ stays null, which callers test through L() and
// which makes the destructor do nothing.
CallScope::CallScope(const Ref& function) {
    if (function.valid()) Begin(function.state(), function.index());
}

CallScope::CallScope(EnvState* state, int functionIndex) { Begin(state, functionIndex); }

void CallScope::Begin(EnvState* state, int functionIndex) {
    lua_State* L = state->L;
    // Checked before anything is changed: a throwing constructor gets no destructor run, so there
    // must be nothing to undo yet.
    if (!lua_checkstack(L, LUA_MINSTACK)) throw ScriptError("Lua stack overflow");
    L_ = L;
    state_ = state;
    top_ = lua_gettop(L);
    EnterCall(state_);
    lua_pushcfunction(L_, &MessageHandler);
    // With top_ at 5 the handler sits at 6, the function at 7 and the arguments from 8. The
    // results replace the function and its arguments, so they start at 7, which is First().
    lua_rawgeti(L_, LUA_REGISTRYINDEX, functionIndex);
}

CallScope::~CallScope() {
    if (L_ == nullptr) return;
    // Drops whatever is left above the old top: handler, results, or arguments half pushed when an
    // exception struck.
    lua_settop(L_, top_);
    LeaveCall(state_);
}

void CallScope::Call(int nargs, int nresults) {
    // On failure lua_pcall leaves just the error value in place of the function and arguments, for
    // ThrowCallError to read.
    const int status = lua_pcall(L_, nargs, nresults, top_ + 1);
    if (status != LUA_OK) ThrowCallError(L_, status);
}

void ThrowResultError(const ArgError& e) { throw ScriptError("bad result from a script callback (" + e.text + ")"); }

}  // namespace luabind::detail
