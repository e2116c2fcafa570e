zorv_fuzz_target(NAME VoiceMessage SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/VoiceMessage_fuzz.cpp DEPS zorv_voicemessages)
