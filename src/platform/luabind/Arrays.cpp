// Host arrays. Byte and int arrays hold their elements in the userdata itself, after a header
// with the length; object arrays hold theirs in the userdata's user value, a table indexed from 1
// (element i of the script's array is entry i + 1 there). One metatable per kind, found by name
// in the registry, tells the kinds apart.
#include "platform/luabind/Arrays.h"

#include <cstdint>
#include <cstring>

namespace luabind::detail {
namespace {

constexpr const char* kByteMeta = "luabind.ByteArray";
constexpr const char* kIntMeta = "luabind.IntArray";
constexpr const char* kObjectMeta = "luabind.ObjectArray";

// Byte and int elements begin right behind this header, at h + 1; its lua_Integer keeps that spot
// aligned for int32_t.
struct Header {
    lua_Integer length;
};

enum class Kind { Byte, Int, Object };

const char* MetaOf(Kind k) { return k == Kind::Byte ? kByteMeta : k == Kind::Int ? kIntMeta : kObjectMeta; }
const char* ElementName(Kind k) { return k == Kind::Byte ? "byte" : k == Kind::Int ? "int" : "object"; }

// Null when the value is no userdata or has another metatable; luaL_testudata does not raise, so
// callers can try one kind after another.
Header* ArrayAt(lua_State* L, int idx, Kind k) { return static_cast<Header*>(luaL_testudata(L, idx, MetaOf(k))); }

// The array at 1 and its kind; null for anything else.
Header* AnyArray(lua_State* L, Kind* kind) {
    for (Kind k : {Kind::Byte, Kind::Int, Kind::Object}) {
        if (Header* h = ArrayAt(L, 1, k)) {
            *kind = k;
            return h;
        }
    }
    return nullptr;
}

uint8_t* Bytes(Header* h) { return reinterpret_cast<uint8_t*>(h + 1); }
int32_t* Ints(Header* h) { return reinterpret_cast<int32_t*>(h + 1); }

// The element index of key 2, or -1 with the error message pushed. No C++ object lives across
// the raise that follows.
lua_Integer IndexOf(lua_State* L, const Header& h) {
    // A float with an integral value counts, so 2.0 is index 2 and 2.5 is an error. With Length 3
    // the valid indices are 0 to 2; a script's own -1 ends in the range error, so the -1 result
    // always means failure.
    int exact = 0;
    const lua_Integer i = lua_tointegerx(L, 2, &exact);
    if (!exact) {
        // Puts the calling script's position on the stack; lua_concat then joins it with the
        // message into the one string that lua_error raises.
        luaL_where(L, 1);
        lua_pushfstring(L, "array index must be an integer, got %s", luaL_typename(L, 2));
        lua_concat(L, 2);
        return -1;
    }
    if (i < 0 || i >= h.length) {
        luaL_where(L, 1);
        lua_pushfstring(L, "array index %I out of range (Length %I)", i, h.length);
        lua_concat(L, 2);
        return -1;
    }
    return i;
}

// [1] array [2] key
int Index(lua_State* L) {
    Kind kind{};
    Header* h = AnyArray(L, &kind);
    if (h == nullptr) return luaL_error(L, "not a host array");
    // Strings are settled before the index check, so reading an unknown name gives nil instead of
    // an index error.
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (std::strcmp(lua_tostring(L, 2), "Length") == 0) {
            lua_pushinteger(L, h->length);
            return 1;
        }
        lua_pushnil(L);
        return 1;
    }
    const lua_Integer i = IndexOf(L, *h);
    if (i < 0) return lua_error(L);
    switch (kind) {
        case Kind::Byte:
            lua_pushinteger(L, Bytes(h)[i]);
            break;
        case Kind::Int:
            lua_pushinteger(L, Ints(h)[i]);
            break;
        case Kind::Object:
            // The items table stays on the stack below the element; returning 1 hands over only
            // the top value.
            lua_getiuservalue(L, 1, 1);  // [-1] items
            lua_rawgeti(L, -1, i + 1);
            break;
    }
    return 1;
}

// [1] array [2] key [3] value
int NewIndex(lua_State* L) {
    Kind kind{};
    Header* h = AnyArray(L, &kind);
    if (h == nullptr) return luaL_error(L, "not a host array");
    const lua_Integer i = IndexOf(L, *h);
    if (i < 0) return lua_error(L);
    // Object arrays take any Lua value, nil included, so the number checks below are for the other
    // two kinds.
    if (kind == Kind::Object) {
        lua_getiuservalue(L, 1, 1);  // [-1] items
        lua_pushvalue(L, 3);
        lua_rawseti(L, -2, i + 1);
        return 0;
    }
    int exact = 0;
    const lua_Integer v = lua_tointegerx(L, 3, &exact);
    // lua_tointegerx would also convert the string "5", which the type test turns away. For a byte
    // array 255 and 7.0 fit, while 256, -1 and 1.5 do not.
    const bool fits = exact && lua_type(L, 3) == LUA_TNUMBER &&
                      (kind == Kind::Byte ? (v >= 0 && v <= 255) : (v >= INT32_MIN && v <= INT32_MAX));
    // luaL_tolstring leaves its string on the stack, which keeps it alive while the message is
    // built; Lua's %d expects an int, hence the cast.
    if (!fits) return luaL_error(L, "%s array element %d: %s is not %s", ElementName(kind), static_cast<int>(i),
                                 luaL_tolstring(L, 3, nullptr), kind == Kind::Byte ? "a byte" : "an int");
    if (kind == Kind::Byte)
        Bytes(h)[i] = static_cast<uint8_t>(v);
    else
        Ints(h)[i] = static_cast<int32_t>(v);
    return 0;
}

int Length(lua_State* L) {
    Kind kind{};
    Header* h = AnyArray(L, &kind);
    // A value that is no host array has length 0 here, where the other metamethods raise an error.
    lua_pushinteger(L, h ? h->length : 0);
    return 1;
}

int ToString(lua_State* L) {
    Kind kind{};
    Header* h = AnyArray(L, &kind);
    if (h == nullptr) return luaL_error(L, "not a host array");
    lua_pushfstring(L, "%s[%I]", ElementName(kind), h->length);
    return 1;
}

// [-0, +1] a new array of `length` elements of the kind, zero-filled (object arrays: nil).
Header* NewArray(lua_State* L, Kind kind, size_t length) {
    // Object arrays need no bytes behind the header, only one user value slot for the items table;
    // three ints take the header plus 12 bytes.
    const size_t element = kind == Kind::Byte ? 1 : kind == Kind::Int ? sizeof(int32_t) : 0;
    auto* h = static_cast<Header*>(lua_newuserdatauv(L, sizeof(Header) + element * length, kind == Kind::Object ? 1 : 0));
    h->length = static_cast<lua_Integer>(length);
    // Lua does not clear new userdata memory, so without this a script could read leftover bytes.
    if (element != 0) std::memset(h + 1, 0, element * length);
    if (kind == Kind::Object) {
        // The length is only a size hint here; entries not yet set read as nil.
        lua_createtable(L, static_cast<int>(length), 0);
        lua_setiuservalue(L, -2, 1);
    }
    // Pushes the metatable whether or not it existed, and is true only the first time in a Lua
    // state, so the methods are filled in once per kind.
    if (luaL_newmetatable(L, MetaOf(kind))) {
        const luaL_Reg methods[] = {{"__index", &Index},       {"__newindex", &NewIndex},
                                    {"__len", &Length},        {"__tostring", &ToString},
                                    {nullptr, nullptr}};
        luaL_setfuncs(L, methods, 0);
        // With this field set, a script's getmetatable returns the string and its setmetatable
        // raises an error, so the metamethods stay out of reach.
        lua_pushliteral(L, "host array");
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    return h;
}

}  // namespace

void PushByteArray(lua_State* L, const std::vector<uint8_t>& items) {
    Header* h = NewArray(L, Kind::Byte, items.size());
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!items.empty()) std::memcpy(Bytes(h), items.data(), items.size());
}

void PushIntArray(lua_State* L, const std::vector<int32_t>& items) {
    Header* h = NewArray(L, Kind::Int, items.size());
    if (!items.empty()) std::memcpy(Ints(h), items.data(), items.size() * sizeof(int32_t));
}

void PushObjectArray(lua_State* L, const std::vector<Value>& items) {
    NewArray(L, Kind::Object, items.size());  // [-1] array
    lua_getiuservalue(L, -1, 1);               // [-1] items
    lua_Integer k = 0;
    for (const Value& v : items) {
        PushValue(L, v);
        // Pops the value just pushed, so the items table is back at the top for the next one; ++k
        // makes the first entry 1.
        lua_rawseti(L, -2, ++k);
    }
    lua_pop(L, 1);
}

bool ReadByteArray(lua_State* L, int idx, std::vector<uint8_t>* out) {
    Header* h = ArrayAt(L, idx, Kind::Byte);
    if (h == nullptr) return false;
    // Copies the elements out, so the vector does not depend on the userdata's lifetime. `out` is
    // left alone when the kind does not match.
    out->assign(Bytes(h), Bytes(h) + h->length);
    return true;
}

bool ReadIntArray(lua_State* L, int idx, std::vector<int32_t>* out) {
    Header* h = ArrayAt(L, idx, Kind::Int);
    if (h == nullptr) return false;
    out->assign(Ints(h), Ints(h) + h->length);
    return true;
}

bool ReadObjectArray(lua_State* L, int idx, std::vector<Value>* out) {
    Header* h = ArrayAt(L, idx, Kind::Object);
    if (h == nullptr) return false;
    idx = lua_absindex(L, idx);
    lua_getiuservalue(L, idx, 1);  // [-1] items
    out->clear();
    out->reserve(static_cast<size_t>(h->length));
    // Runs to the header's length, not the table's own, since nil entries make the latter
    // unreliable: an array of a, nil, c still gives three values.
    for (lua_Integer k = 1; k <= h->length; ++k) {
        lua_rawgeti(L, -1, k);
        out->push_back(GetValue(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

int ScoreArray(lua_State* L, int idx, const char* kind) {
    // A plain table scores like a matching array without a look at its contents, although the Read
    // functions above return false for one.
    if (lua_type(L, idx) == LUA_TTABLE) return 2;
    // Only the first letter of `kind` counts: 'b' is byte, 'i' is int, and anything else means
    // object.
    const Kind k = kind[0] == 'b' ? Kind::Byte : kind[0] == 'i' ? Kind::Int : Kind::Object;
    return ArrayAt(L, idx, k) != nullptr ? 2 : 0;
}

}  // namespace luabind::detail
