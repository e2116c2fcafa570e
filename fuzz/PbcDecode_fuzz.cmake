# pbc.decode of arbitrary bytes in a fresh Lua state. Needs the luabind library; the Lua headers
# are found here because that folder keeps its own pkg-config target to itself.
if(TARGET zorv_luabind)
  pkg_check_modules(PBC_FUZZ_LUA REQUIRED IMPORTED_TARGET lua5.4)
  zorv_fuzz_target(NAME PbcDecode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PbcDecode_fuzz.cpp
    DEPS zorv_luabind protobuf::libprotobuf PkgConfig::PBC_FUZZ_LUA)
endif()
