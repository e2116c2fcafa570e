zorv_fuzz_target(NAME AssetBundle SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AssetBundle_fuzz.cpp DEPS zorv_engine)
