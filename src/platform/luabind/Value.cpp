/*
 * Gives host code handles on script values. Function and Table wrap a Ref and become empty if it
 * is of the wrong Lua type; calls, reads and writes go through CallScope, so a script error
 * surfaces as ScriptError. Once the environment is gone, reads give defaults and writes do
 * nothing. The As readers of Value do not throw on a wrong kind but return false, zero, an empty
 * value or null.
 */
#include "platform/luabind/Value.h"

#include <cmath>

#include "platform/luabind/EnvState.h"
#include "platform/luabind/ScriptError.h"
#include "platform/luabind/Stack.h"

namespace luabind {
namespace detail {

RefSlot::~RefSlot() {
    // During the state's own close the environment already reads as expired: nothing to free.
    if (!env.expired()) luaL_unref(raw->L, LUA_REGISTRYINDEX, ref);
}

namespace {

// [1] table [2] key -> t[key], metamethods included
int IndexTable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// [1] table [2] key [3] value
int AssignTable(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

}  // namespace
}  // namespace detail

// The order matters: raw_ is a plain pointer that may dangle once env_ has expired, so disposed is
// read last.
bool Ref::valid() const { return raw_ != nullptr && !env_.expired() && !raw_->disposed; }

Function::Function(Ref ref) : ref_(std::move(ref)) {
    if (ref_.luaType() != LUA_TFUNCTION) ref_.Reset();
}

std::vector<Value> Function::Call(std::span<const Value> args) const {
    // A handle without a state is a caller's mistake and throws; one whose environment has gone
    // gets an empty result list below.
    if (ref_.state() == nullptr) throw ScriptError("attempt to call an empty function handle");
    detail::CallScope call(ref_);
    lua_State* L = call.L();
    if (L == nullptr) return {};
    if (!lua_checkstack(L, static_cast<int>(args.size()) + LUA_MINSTACK)) throw ScriptError("Lua stack overflow");
    try {
        for (const Value& v : args) detail::PushValue(L, v);
    } catch (const std::exception& e) {
        // Rethrown as ScriptError so that callers meet one exception type, for example when an
        // argument belongs to another environment. The CallScope destructor removes the arguments
        // already pushed.
        throw ScriptError(std::string("cannot pass an argument: ") + e.what());
    }
    call.Call(static_cast<int>(args.size()), LUA_MULTRET);
    std::vector<Value> results;
    // With no results the top is First() - 1 and the loop does not run. GetValue leaves the stack
    // height unchanged, so the bound holds throughout.
    for (int i = call.First(); i <= lua_gettop(L); ++i) results.push_back(detail::GetValue(L, i));
    return results;
}

std::vector<Value> Function::Call(std::initializer_list<Value> args) const {
    return Call(std::span<const Value>(args.begin(), args.size()));
}

Table::Table(Ref ref) : ref_(std::move(ref)) {
    if (ref_.luaType() != LUA_TTABLE) ref_.Reset();
}

namespace {

Value IndexWith(const Ref& table, const Value& key) {
    if (!table.valid()) return {};
    detail::CallScope call(table);  // pushes the table as the "function"; replaced below
    lua_State* L = call.L();
    lua_pop(L, 1);
    // Takes the slot of the popped table, so Call finds a function where it expects one. The
    // lookup runs inside it because an __index metamethod can raise an error, which the protected
    // call must catch.
    lua_pushcfunction(L, &detail::IndexTable);
    lua_rawgeti(L, LUA_REGISTRYINDEX, table.index());
    detail::PushValue(L, key);
    call.Call(2, 1);
    return detail::GetValue(L, call.First());
}

}  // namespace

Value Table::Get(std::string_view key) const { return IndexWith(ref_, Value(key)); }
Value Table::Get(int64_t index) const { return IndexWith(ref_, Value(index)); }

// Swaps in AssignTable as IndexWith does with IndexTable, with three arguments: table, key and
// value. Without a __newindex metamethod, storing Nil removes the key.
void Table::Set(std::string_view key, const Value& value) const {
    if (!ref_.valid()) return;
    detail::CallScope call(ref_);
    lua_State* L = call.L();
    lua_pop(L, 1);
    lua_pushcfunction(L, &detail::AssignTable);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_.index());
    lua_pushlstring(L, key.data(), key.size());
    try {
        detail::PushValue(L, value);
    } catch (const std::exception& e) {
        throw ScriptError(std::string("cannot store a value: ") + e.what());
    }
    call.Call(3, 0);
}

// A missing key or a value that is not a function gives an empty handle.
Function Table::GetFunction(std::string_view key) const { return Get(key).AsFunction(); }

int64_t Table::Length() const {
    if (!ref_.valid()) return 0;
    lua_State* L = ref_.state()->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_.index());
    // The raw length ignores __len, so no script code runs and no protected call is needed.
    const auto n = static_cast<int64_t>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return n;
}

// Stricter than Lua's own truth test: an integer 1 or a string gives false.
bool Value::AsBool() const {
    const bool* b = std::get_if<bool>(&data_);
    return b != nullptr && *b;
}

int64_t Value::AsInteger() const {
    if (const int64_t* i = std::get_if<int64_t>(&data_)) return *i;
    if (const double* d = std::get_if<double>(&data_)) {
        // 3.0 gives 3, while 3.5, NaN and infinity fall through to 0. The limit lies just under
        // 2^63, about 9.223e18, so the cast cannot overflow.
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<int64_t>(*d);
    }
    return 0;
}

double Value::AsNumber() const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    // Integers beyond 2^53 in magnitude may be rounded.
    if (const int64_t* i = std::get_if<int64_t>(&data_)) return static_cast<double>(*i);
    return 0;
}

const std::string& Value::AsString() const {
    // Static, so that the reference returned for another kind stays valid; otherwise it points
    // into this Value.
    static const std::string empty;
    const std::string* s = std::get_if<std::string>(&data_);
    return s ? *s : empty;
}

const std::vector<Value>& Value::AsList() const {
    static const std::vector<Value> empty;
    const std::vector<Value>* l = std::get_if<std::vector<Value>>(&data_);
    return l ? *l : empty;
}

const ObjectRef* Value::AsObject() const { return std::get_if<ObjectRef>(&data_); }
const Ref* Value::AsRef() const { return std::get_if<luabind::Ref>(&data_); }

Table Value::AsTable() const {
    const luabind::Ref* r = AsRef();
    // A reference to something other than a table is emptied by the Table constructor.
    return r ? Table(*r) : Table();
}

Function Value::AsFunction() const {
    const luabind::Ref* r = AsRef();
    return r ? Function(*r) : Function();
}

}  // namespace luabind
