# One static library per source folder; dependencies are declared and linked PRIVATE
# unless a folder's headers include another folder's headers.
set(ZORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2)

# zorv_folder_include(<name> <folder below src/> <out variable>)
# An include directory that shows one folder of src/ and nothing else: it holds one link,
# <folder> -> src/<folder>, so that "base/FileHelper.h" resolves there and "net/..." does not.
function(zorv_folder_include name folder out)
  set(_include ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(_parent ${_include}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${_include}/${folder} SYMBOLIC)
  set(${out} ${_include} PARENT_SCOPE)
endfunction()

# zorv_library(NAME <name> [FOLDER <folder below src/>] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A library shows its consumers its own folder (zorv_folder_include) and, through its PUBLIC
# dependencies, theirs: "base/FileHelper.h" resolves only for code that links zorv_base or a
# library that lists it PUBLIC. FOLDER defaults to the calling CMakeLists' folder.
function(zorv_library)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    file(RELATIVE_PATH ARG_FOLDER ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  zorv_folder_include(${ARG_NAME} ${ARG_FOLDER} _include)
  if(NOT ARG_SOURCES)
    # A folder with headers only.
    add_library(zorv_${ARG_NAME} INTERFACE)
    target_include_directories(zorv_${ARG_NAME} INTERFACE ${_include})
    target_link_libraries(zorv_${ARG_NAME} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(zorv_${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(zorv_${ARG_NAME} PUBLIC ${_include})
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
