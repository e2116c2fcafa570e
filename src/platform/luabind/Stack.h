#pragma once
// Moving values between the Lua stack and C++: a small set of non-template functions (Stack.cpp)
// and thin traits that pick one of them by type.
//
//   Convert<T>::Get(L, i)    read argument i as T; a mismatch throws detail::ArgError, which the
//                            calling trampoline turns into a script error (never a long jump here)
//   Convert<T>::Push(L, v)   push v
//   Convert<T>::Score(L, i)  how well argument i fits T, for overload choice: 2 exact, 1 by
//                            conversion, 0 not at all
//
// Mappings: integers and floats <-> numbers (integers range-checked), bool <-> boolean, strings
// and std::vector<uint8_t> <-> Lua strings (bytes, NULs included; a byte vector also accepts an
// array of numbers), std::vector <-> arrays, std::map / std::unordered_map <-> tables,
// std::optional <-> nil or the value, std::function <- Lua function (a callback that does
// nothing once its environment is disposed), host objects <-> userdata (Class.h).
#include <lua.hpp>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/luabind/Value.h"

namespace luabind {

// An in-out parameter: read from the script's argument, then returned as an extra result
// (a plain non-const `T&` parameter is out only and takes no argument).
template <class T>
struct InOut {
    T value{};
    operator T&() { return value; }
};

namespace detail {

// A bad argument, thrown by the readers below; `index` is the Lua stack index.
struct ArgError {
    int index;
    std::string text;  // "number expected, got string"
};

[[noreturn]] void ThrowArgError(lua_State* L, int idx, const char* expected);
lua_Integer GetInteger(lua_State* L, int idx, lua_Integer lo, lua_Integer hi);
lua_Number GetNumber(lua_State* L, int idx);
bool GetBool(lua_State* L, int idx);
std::string_view GetString(lua_State* L, int idx);
std::vector<uint8_t> GetBytes(lua_State* L, int idx);
// Checks for a table and returns its absolute index.
int CheckTable(lua_State* L, int idx);
int ScoreInteger(lua_State* L, int idx);
int ScoreNumber(lua_State* L, int idx);
int ScoreType(lua_State* L, int idx, int luaType);  // 2 for that type, else 0
int ScoreBytes(lua_State* L, int idx);
int ScoreNilOr(lua_State* L, int idx, int luaType);  // 2 for that type, 1 for nil
// Host arrays (Arrays.h): the elements of the array at idx when it is one of that kind; false
// otherwise. ScoreArray: 2 for a host array of `kind` ("byte", "int", "object") or a table.
bool ReadByteArray(lua_State* L, int idx, std::vector<uint8_t>* out);
bool ReadIntArray(lua_State* L, int idx, std::vector<int32_t>* out);
int ScoreArray(lua_State* L, int idx, const char* kind);

// Host objects. GetObject returns the object as `type` (null for nil when allowNil), and its
// owner in *keep when asked; it throws ArgError for anything else, also for a destroyed
// engine object where one is not allowed.
void PushObject(lua_State* L, const ObjectRef& object);
void* GetObject(lua_State* L, int idx, const std::type_info& type, bool allowNil, std::shared_ptr<void>* keep);
int ScoreObject(lua_State* L, int idx, const std::type_info& type);

void PushValue(lua_State* L, const Value& value);
Value GetValue(lua_State* L, int idx);
void PushRef(lua_State* L, const Ref& ref);
// A reference to the value at idx (any type), in the environment L belongs to.
Ref MakeRef(lua_State* L, int idx);

// One call from host code into a script function. When the function's environment is gone,
// L() is null and the call must be skipped. Call throws ScriptError; the destructor restores
// the stack. Arguments are pushed between construction and Call.
class CallScope {
public:
    explicit CallScope(const Ref& function);
    // For a reference already checked to be valid.
    CallScope(EnvState* state, int functionIndex);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    lua_State* L() const { return L_; }
    // Leaves `nresults` values on the stack, the first at index First().
    void Call(int nargs, int nresults);
    int First() const { return top_ + 2; }

private:
    void Begin(EnvState* state, int functionIndex);

    lua_State* L_ = nullptr;
    EnvState* state_ = nullptr;
    int top_ = 0;
};

// Turns a bad result of a script callback into a ScriptError.
[[noreturn]] void ThrowResultError(const ArgError& e);

}  // namespace detail

template <class T, class Enable = void>
struct Convert;

// Types that are copied between host and script (everything else is a host object).
template <class T>
struct IsValueType : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T>> {};
template <>
struct IsValueType<std::string> : std::true_type {};
template <class T, class A>
struct IsValueType<std::vector<T, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsValueType<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsValueType<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsValueType<std::optional<T>> : std::true_type {};
template <>
struct IsValueType<Value> : std::true_type {};

template <>
struct Convert<bool> {
    static bool Get(lua_State* L, int i) { return detail::GetBool(L, i); }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
    static int Score(lua_State* L, int i) { return detail::ScoreType(L, i, LUA_TBOOLEAN); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T Get(lua_State* L, int i) {
        using Limits = std::numeric_limits<T>;
        constexpr lua_Integer lo = static_cast<lua_Integer>(Limits::min());
        constexpr lua_Integer hi = sizeof(T) >= sizeof(lua_Integer) && std::is_unsigned_v<T>
                                       ? std::numeric_limits<lua_Integer>::max()
                                       : static_cast<lua_Integer>(Limits::max());
        return static_cast<T>(detail::GetInteger(L, i, lo, hi));
    }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
    static int Score(lua_State* L, int i) { return detail::ScoreInteger(L, i); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_enum_v<T>>> {
    static T Get(lua_State* L, int i) {
        return static_cast<T>(detail::GetInteger(L, i, std::numeric_limits<lua_Integer>::min(),
                                                 std::numeric_limits<lua_Integer>::max()));
    }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
    static int Score(lua_State* L, int i) { return detail::ScoreInteger(L, i); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static T Get(lua_State* L, int i) { return static_cast<T>(detail::GetNumber(L, i)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static int Score(lua_State* L, int i) { return detail::ScoreNumber(L, i); }
};

template <>
struct Convert<std::string> {
    static std::string Get(lua_State* L, int i) { return std::string(detail::GetString(L, i)); }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static int Score(lua_State* L, int i) { return detail::ScoreType(L, i, LUA_TSTRING); }
};

// Valid while the argument stays on the stack (the length of a host call).
template <>
struct Convert<std::string_view> {
    static std::string_view Get(lua_State* L, int i) { return detail::GetString(L, i); }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    static int Score(lua_State* L, int i) { return detail::ScoreType(L, i, LUA_TSTRING); }
};

template <>
struct Convert<const char*> {
    static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Convert<std::vector<uint8_t>> {
    static std::vector<uint8_t> Get(lua_State* L, int i) { return detail::GetBytes(L, i); }
    static void Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static int Score(lua_State* L, int i) { return detail::ScoreBytes(L, i); }
};

template <class T, class A>
struct Convert<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static std::vector<T, A> Get(lua_State* L, int i) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            std::vector<int32_t> ints;
            if (detail::ReadIntArray(L, i, &ints)) return std::vector<T, A>(ints.begin(), ints.end());
        }
        const int t = detail::CheckTable(L, i);
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
        std::vector<T, A> out;
        out.reserve(static_cast<size_t>(n));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, t, k);  // [-1] element
            try {
                out.push_back(Convert<T>::Get(L, -1));
            } catch (const detail::ArgError& e) {
                lua_pop(L, 1);
                throw detail::ArgError{t, "element " + std::to_string(k) + ": " + e.text};
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T, A>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        lua_Integer k = 0;
        for (const auto& e : v) {
            Convert<T>::Push(L, e);
            lua_rawseti(L, -2, ++k);
        }
    }
    static int Score(lua_State* L, int i) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return detail::ScoreArray(L, i, "int");
        return detail::ScoreType(L, i, LUA_TTABLE);
    }
};

template <class M>
struct ConvertMap {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static M Get(lua_State* L, int i) {
        const int t = detail::CheckTable(L, i);
        M out;
        lua_pushnil(L);
        while (lua_next(L, t) != 0) {  // [-2] key [-1] value
            try {
                out.emplace(Convert<K>::Get(L, -2), Convert<V>::Get(L, -1));
            } catch (const detail::ArgError& e) {
                lua_pop(L, 2);
                throw detail::ArgError{t, "entry: " + e.text};
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const M& m) {
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [k, v] : m) {
            Convert<K>::Push(L, k);
            Convert<V>::Push(L, v);
            lua_rawset(L, -3);
        }
    }
    static int Score(lua_State* L, int i) { return detail::ScoreType(L, i, LUA_TTABLE); }
};
template <class K, class V, class C, class A>
struct Convert<std::map<K, V, C, A>> : ConvertMap<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Convert<std::unordered_map<K, V, H, E, A>> : ConvertMap<std::unordered_map<K, V, H, E, A>> {};

template <class T>
struct Convert<std::optional<T>> {
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Convert<T>::Get(L, i);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) {
            Convert<T>::Push(L, *v);
        } else {
            lua_pushnil(L);
        }
    }
    static int Score(lua_State* L, int i) { return lua_isnoneornil(L, i) ? 2 : Convert<T>::Score(L, i); }
};

template <>
struct Convert<Value> {
    static Value Get(lua_State* L, int i) { return detail::GetValue(L, i); }
    static void Push(lua_State* L, const Value& v) { detail::PushValue(L, v); }
    static int Score(lua_State*, int) { return 1; }
};

template <>
struct Convert<Table> {
    static Table Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return Table();
        detail::CheckTable(L, i);
        return Table(detail::MakeRef(L, i));
    }
    static void Push(lua_State* L, const Table& t) { detail::PushRef(L, t.ref()); }
    static int Score(lua_State* L, int i) { return detail::ScoreNilOr(L, i, LUA_TTABLE); }
};

template <>
struct Convert<Function> {
    static Function Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return Function();
        if (lua_type(L, i) != LUA_TFUNCTION) detail::ThrowArgError(L, i, "function");
        return Function(detail::MakeRef(L, i));
    }
    static void Push(lua_State* L, const Function& f) { detail::PushRef(L, f.ref()); }
    static int Score(lua_State* L, int i) { return detail::ScoreNilOr(L, i, LUA_TFUNCTION); }
};

// A Lua function as a host callback. nil gives an empty std::function. The callback may be kept
// and called later on the main thread; after its environment is disposed it does nothing and
// returns R{}. A script error inside it throws ScriptError to whoever calls it.
template <class R, class... A>
struct Convert<std::function<R(A...)>> {
    static std::function<R(A...)> Get(lua_State* L, int i) {
        const Function f = Convert<Function>::Get(L, i);
        if (!f) return {};
        return [ref = f.ref()](A... args) -> R {
            detail::CallScope call(ref);
            lua_State* S = call.L();
            if (S == nullptr) {
                if constexpr (std::is_void_v<R>) {
                    return;
                } else {
                    return R{};
                }
            }
            (Convert<std::remove_cvref_t<A>>::Push(S, args), ...);
            if constexpr (std::is_void_v<R>) {
                call.Call(static_cast<int>(sizeof...(A)), 0);
            } else {
                call.Call(static_cast<int>(sizeof...(A)), 1);
                try {
                    return Convert<std::remove_cvref_t<R>>::Get(S, call.First());
                } catch (const detail::ArgError& e) {
                    detail::ThrowResultError(e);
                }
            }
        };
    }
    static int Score(lua_State* L, int i) { return detail::ScoreNilOr(L, i, LUA_TFUNCTION); }
};

template <class T>
struct Convert<std::shared_ptr<T>> {
    using U = std::remove_cv_t<T>;
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        std::shared_ptr<void> keep;
        void* p = detail::GetObject(L, i, typeid(U), true, &keep);
        if (p == nullptr) return nullptr;
        if (!keep) detail::ThrowArgError(L, i, "object owned by scripts");
        return std::shared_ptr<T>(std::move(keep), static_cast<U*>(p));
    }
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        detail::PushObject(L, MakeObjectRef(const_cast<U*>(p.get()), std::const_pointer_cast<U>(p)));
    }
    static int Score(lua_State* L, int i) { return detail::ScoreObject(L, i, typeid(U)); }
};

// Raw pointers: nil is null. Pushing one does not make scripts own the object (unless it can
// name its owner, as engine objects can).
template <class T>
struct Convert<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
    using U = std::remove_cv_t<T>;
    static T* Get(lua_State* L, int i) { return static_cast<U*>(detail::GetObject(L, i, typeid(U), true, nullptr)); }
    static void Push(lua_State* L, T* p) { detail::PushObject(L, MakeObjectRef(const_cast<U*>(p), nullptr)); }
    static int Score(lua_State* L, int i) { return detail::ScoreObject(L, i, typeid(U)); }
};

// A registered class by value: read as a reference to the script's object, pushed as a copy.
template <class T, class Enable>
struct Convert {
    static_assert(std::is_class_v<T>, "no conversion between Lua and this type");
    static T& Get(lua_State* L, int i) { return *static_cast<T*>(detail::GetObject(L, i, typeid(T), false, nullptr)); }
    static void Push(lua_State* L, const T& v) {
        if constexpr (std::is_copy_constructible_v<T>) {
            auto copy = std::make_shared<T>(v);
            detail::PushObject(L, MakeObjectRef(copy.get(), copy));
        } else {
            static_assert(std::is_copy_constructible_v<T>, "return a pointer or shared_ptr to this type");
        }
    }
    static int Score(lua_State* L, int i) {
        return detail::ScoreObject(L, i, typeid(T)) == 2 ? 2 : 0;
    }
};

}  // namespace luabind
