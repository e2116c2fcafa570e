# One static library per source folder; dependencies are declared and linked PRIVATE
# unless a folder's public headers expose another folder's types.
set(ZORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2)

# zorv_library(NAME <name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(zorv_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder with headers only.
    add_library(zorv_${ARG_NAME} INTERFACE)
    target_include_directories(zorv_${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zorv_${ARG_NAME} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(zorv_${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(zorv_${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zorv_${ARG_NAME} PRIVATE ${ZORV_WARNINGS})
  target_link_libraries(zorv_${ARG_NAME} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zorv_test(NAME <name> LABEL <label> SOURCES ... DEPS ...)
# One executable per unit; every test case is registered with CTest under the folder's label.
function(zorv_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${ARG_NAME} ${ARG_SOURCES})
  set_target_properties(test_${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(test_${ARG_NAME} PRIVATE ${ZORV_WARNINGS} -Wno-old-style-cast)
  target_link_libraries(test_${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(_env)
  if(ZORV_TSAN)
    set(_env ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp")
  endif()
  gtest_discover_tests(test_${ARG_NAME}
    PROPERTIES LABELS ${ARG_LABEL} ${_env}
    DISCOVERY_TIMEOUT 60)
endfunction()
