zorv_fuzz_target(NAME PatchConfig SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PatchConfig_fuzz.cpp DEPS zorv_update)
