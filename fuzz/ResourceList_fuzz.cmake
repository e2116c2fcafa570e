zorv_fuzz_target(NAME ResourceList SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ResourceList_fuzz.cpp DEPS zorv_resources)
