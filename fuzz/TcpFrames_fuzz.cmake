zorv_fuzz_target(NAME TcpFrames SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TcpFrames_fuzz.cpp DEPS zorv_net)
