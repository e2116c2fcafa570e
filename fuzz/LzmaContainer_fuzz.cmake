zorv_fuzz_target(NAME LzmaContainer SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LzmaContainer_fuzz.cpp DEPS zorv_base)
