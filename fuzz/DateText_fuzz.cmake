zorv_fuzz_target(NAME DateText SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DateText_fuzz.cpp DEPS zorv_engine)
