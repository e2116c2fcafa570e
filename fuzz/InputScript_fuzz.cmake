zorv_fuzz_target(NAME InputScript SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/InputScript_fuzz.cpp DEPS zorv_engine)
