zorv_fuzz_target(NAME ChatRoomDatagram SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ChatRoomDatagram_fuzz.cpp DEPS zorv_sing zorv_chat zorv_net zorv_engine)
