zorv_fuzz_target(NAME TextLayout SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TextLayout_fuzz.cpp DEPS zorv_engine)
