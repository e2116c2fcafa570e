zorv_fuzz_target(NAME WebViewMessage SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/WebViewMessage_fuzz.cpp DEPS zorv_engine)
