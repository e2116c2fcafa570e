#pragma once
// Host arrays as scripts see them: userdata of a fixed length, indexed from 0 (a[0] is the first
// element), writable inside their length, with `Length` (and #). Reading or writing outside the
// length, or storing a value the element type cannot hold, is a script error; nothing changes.
//
//   ByteArray    elements 0-255; passes wherever the host takes bytes (as a Lua string does)
//   IntArray     32-bit integers; passes wherever the host takes a list of integers
//   ObjectArray  any values (host objects, numbers, strings, tables, nil)
//
// A host function that returns one of these types gives the script a new array holding a copy
// of the elements; one that takes one gets a copy of the script's array. Main thread.
#include <lua.hpp>

#include <cstdint>
#include <vector>

#include "platform/luabind/Stack.h"
#include "platform/luabind/Value.h"

namespace luabind {

struct ByteArray {
    std::vector<uint8_t> items;
};
struct IntArray {
    std::vector<int32_t> items;
};
struct ObjectArray {
    std::vector<Value> items;
};

namespace detail {

void PushByteArray(lua_State* L, const std::vector<uint8_t>& items);
void PushIntArray(lua_State* L, const std::vector<int32_t>& items);
void PushObjectArray(lua_State* L, const std::vector<Value>& items);
// The elements of an object array (ReadByteArray and ReadIntArray are in Stack.h).
bool ReadObjectArray(lua_State* L, int idx, std::vector<Value>* out);

}  // namespace detail

template <>
struct IsValueType<ByteArray> : std::true_type {};
template <>
struct IsValueType<IntArray> : std::true_type {};
template <>
struct IsValueType<ObjectArray> : std::true_type {};

// Read: a host array of the kind; a byte array also from a Lua string or array of bytes, an int
// array from a Lua array of integers.
template <>
struct Convert<ByteArray> {
    static ByteArray Get(lua_State* L, int i) { return {detail::GetBytes(L, i)}; }
    static void Push(lua_State* L, const ByteArray& a) { detail::PushByteArray(L, a.items); }
    static int Score(lua_State* L, int i) { return detail::ScoreBytes(L, i); }
};
template <>
struct Convert<IntArray> {
    static IntArray Get(lua_State* L, int i) {
        IntArray a;
        if (!detail::ReadIntArray(L, i, &a.items)) a.items = Convert<std::vector<int32_t>>::Get(L, i);
        return a;
    }
    static void Push(lua_State* L, const IntArray& a) { detail::PushIntArray(L, a.items); }
    static int Score(lua_State* L, int i) { return detail::ScoreArray(L, i, "int"); }
};
template <>
struct Convert<ObjectArray> {
    static ObjectArray Get(lua_State* L, int i) {
        ObjectArray a;
        if (!detail::ReadObjectArray(L, i, &a.items)) a.items = Convert<std::vector<Value>>::Get(L, i);
        return a;
    }
    static void Push(lua_State* L, const ObjectArray& a) { detail::PushObjectArray(L, a.items); }
    static int Score(lua_State* L, int i) { return detail::ScoreArray(L, i, "object"); }
};

}  // namespace luabind
