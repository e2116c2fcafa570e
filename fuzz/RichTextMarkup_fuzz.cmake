zorv_fuzz_target(NAME RichTextMarkup SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RichTextMarkup_fuzz.cpp DEPS zorv_uitext zorv_engine)
