zorv_fuzz_target(NAME PackagePatch SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PackagePatch_fuzz.cpp DEPS patch)
