// Server payloads and packed tables reach scripts through pbc.decode: any bytes must give a table
// or a script error. A table that came out must encode, and encode stably: decoding those bytes
// and encoding again gives the same bytes.
#include <cstdint>
#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/luabind/Pbc.h"

namespace {

constexpr const char* kSchema = R"(
syntax = "proto3";
package fz;
enum Kind { NONE = 0; ONE = 1; TWO = 2; }
message Leaf { string text = 1; bytes raw = 2; sint64 s = 3; fixed32 f = 4; double d = 5; float x = 6; }
message Root {
  int32 i = 1; uint64 u = 2; bool b = 3; Kind kind = 4;
  repeated Leaf leaves = 5; repeated int64 packed = 6; repeated Kind kinds = 7;
  map<string, Leaf> named = 8; map<int64, string> numbered = 9; map<bool, Kind> flags = 10;
  Root child = 11; optional uint32 opt = 12;
  oneof pick { Leaf leaf = 13; string word = 14; }
}
)";

constexpr const char* kCheck = R"(
local pbc = require 'pbc'
assert(pbc.register_proto('fz.proto', SCHEMA))
local ok, t = pcall(pbc.decode, 'fz.Root', INPUT)
if not ok then
  assert(type(t) == 'string' and t:find('pbc.decode: ', 1, true), 'unclear error: ' .. tostring(t))
  return
end
local again = pbc.encode('fz.Root', t)
assert(pbc.encode('fz.Root', pbc.decode('fz.Root', again)) == again, 'encoding is not stable')
pbc.decode('fz.Root', INPUT, {defaults = true, enums = 'number'})
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_requiref(L, "pbc", luabind::OpenPbc, 0);
    lua_pop(L, 1);
    lua_pushstring(L, kSchema);
    lua_setglobal(L, "SCHEMA");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_setglobal(L, "INPUT");
    if (luaL_dostring(L, kCheck) != LUA_OK) {
        const char* why = lua_tostring(L, -1);
        std::fprintf(stderr, "PbcDecode: %s\n", why != nullptr ? why : "?");
        __builtin_trap();
    }
    lua_close(L);
    return 0;
}
