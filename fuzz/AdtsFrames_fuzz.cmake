zorv_fuzz_target(NAME AdtsFrames SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AdtsFrames_fuzz.cpp DEPS zorv_audio)
