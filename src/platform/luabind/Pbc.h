#pragma once
// The built-in protobuf codec module "pbc" for scripts:
//
//   pbc.register(descriptorSetBytes)         serialized FileDescriptorSet -> true
//   pbc.register_proto(fileName, protoText)  one .proto file's source     -> true
//   pbc.encode(typeName, table)              -> bytes
//   pbc.decode(typeName, bytes [, options])  -> table; options {defaults = bool, enums = "name"|"number"}
//   pbc.enum_id(enumName, valueName)         -> number or nil
//   pbc.enum_name(enumName, number)          -> name or nil
//
// Every failure (unknown type, wrong field, bad bytes, a schema that does not build) is a script
// error naming the function, the type and the field. Schemas belong to the Lua state: opening the
// module twice in one state shares them, and they go with the state (lua_close).
struct lua_State;

namespace luabind {

// Opener in the form of the standard library's luaopen_* functions: leaves the module table on
// the stack and returns 1. For package.preload or luaL_requiref under the name "pbc".
int OpenPbc(lua_State* L);

}  // namespace luabind
