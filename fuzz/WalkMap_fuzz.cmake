zorv_fuzz_target(NAME WalkMap SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/WalkMap_fuzz.cpp DEPS zorv_world)
