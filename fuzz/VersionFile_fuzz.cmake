zorv_fuzz_target(NAME VersionFile SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/VersionFile_fuzz.cpp DEPS zorv_update)
