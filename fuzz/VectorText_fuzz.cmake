zorv_fuzz_target(NAME VectorText SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/VectorText_fuzz.cpp DEPS zorv_base)
