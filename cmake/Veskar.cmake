# Helpers that keep every package's CMakeLists.txt short and alike.

# veskar_library(<target> SOURCES ... [DEPS ...])
# A static library whose headers are included as "package/file.h" from src/.
function(veskar_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# veskar_test(<target> SOURCES ... [DEPS ...])
# One GoogleTest binary per package; ctest sees each test case, by its name alone
# (every parameterised case is named, so its value would only say it twice).
function(veskar_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "VESKAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# veskar_benchmark(<target> SOURCES ... [DEPS ...])
# Google Benchmark programs; built with everything, run by hand (they are not tests).
function(veskar_benchmark name)
  if(NOT VESKAR_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main)
endfunction()

# veskar_fuzzer(<target> SOURCES ... [DEPS ...])
# libFuzzer targets, only in a clang build configured with -DVESKAR_FUZZ=ON.
function(veskar_fuzzer name)
  if(NOT VESKAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VESKAR_FUZZERS ${name})
endfunction()
