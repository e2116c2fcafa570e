zorv_fuzz_target(NAME GatewayConfig SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/GatewayConfig_fuzz.cpp DEPS zorv_update)
