zorv_fuzz_target(NAME DownloadRecords SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DownloadRecords_fuzz.cpp DEPS zorv_update)
