# A test's time limit; the sanitizer builds run the same tests several times slower.
if(TV_SANITIZE OR TV_TSAN)
  set(TV_TEST_TIMEOUT 1500)
  set(TV_LONG_TEST_TIMEOUT 4500)
else()
  set(TV_TEST_TIMEOUT 300)
  set(TV_LONG_TEST_TIMEOUT 900)
endif()

# One static library per source area; every .cpp below the folder belongs to it,
# so adding a file needs no CMake edit.
# Usage: tv_add_library(tv_fx fx DEPS tv_common ...)
function(tv_add_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Test files are compiled a few at a time in one unit: they share most of their
# headers (the application's state above all), and parsing them dominated the build.
function(tv_unity_tests name)
  if(TV_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Files whose file-local helpers share names with their neighbours' stay on their own.
    include(${PROJECT_SOURCE_DIR}/tests/unity_solo.cmake)
    set_source_files_properties(${tv_unity_solo} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# One test binary per library: every .cpp in tests/<area>/ (recursively).
# Usage: tv_add_test_binary(name dir libs... [TEST_PROPERTIES prop value ...])
function(tv_add_test_binary name dir)
  cmake_parse_arguments(ARG "" "" "TEST_PROPERTIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE tv_test_support ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE TV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # Most of a test file's compile time went to parsing the same headers (GoogleTest, the
  # standard library, Dear ImGui with its intrinsics): each binary parses them once.
  set(pch <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint>
      <cstring> <functional> <map> <memory> <optional> <span> <string> <string_view> <thread>
      <unordered_map> <variant> <vector>)
  if(dir MATCHES "^(kit|studio|ui|editor|update_ui|desktop|raster)$")
    list(APPEND pch <imgui.h> <imgui_internal.h>)
  endif()
  if(TV_TEST_PCH)
    target_precompile_headers(${name} PRIVATE ${pch})
  endif()
  tv_unity_tests(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${TV_TEST_TIMEOUT} ${ARG_TEST_PROPERTIES})
endfunction()

# One benchmark binary per area: every .cpp in bench/<area>/.
function(tv_add_bench_binary name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
endfunction()
