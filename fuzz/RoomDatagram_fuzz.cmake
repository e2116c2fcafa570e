zorv_fuzz_target(NAME RoomDatagram SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RoomDatagram_fuzz.cpp DEPS zorv_net)
