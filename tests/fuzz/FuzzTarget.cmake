# SPDX-License-Identifier: MIT
# tovela_fuzz_target(NAME name SOURCES a.cpp ... [LIBS lib ...] [SEEDS folder])
# A libFuzzer executable (clang, TOVELA_FUZZ=ON) and two CTest tests labelled "fuzz":
#   <name>_seeds  replays the seed corpus once (every seed must pass);
#   <name>_run    fuzzes for TOVELA_FUZZ_SECONDS (default 20) starting from the seeds. New
#                 inputs go to a scratch corpus in the build folder, never into the seeds;
#                 a crash leaves its input there as crash-* (add it to the seeds with a
#                 unit test once fixed). An input slower than 10 s counts as a hang.
# Run one longer by hand, e.g.:
#   build-fuzz/tests/fuzz/<name> -max_total_time=3600 build-fuzz/<scratch> tests/fuzz/<dir>/seeds
include_guard(GLOBAL)
set(TOVELA_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs as a test")

function(tovela_fuzz_target)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  # The sources under test are compiled in, so the target includes from the source tree.
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -g -O1)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fuzz)
  if(NOT F_SEEDS)
    return()
  endif()
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${F_NAME}_seeds COMMAND ${F_NAME} -runs=0 ${F_SEEDS})
  add_test(NAME ${F_NAME}_run
           COMMAND ${F_NAME} -max_total_time=${TOVELA_FUZZ_SECONDS} -timeout=10
                   -artifact_prefix=${scratch}/ ${scratch} ${F_SEEDS})
  math(EXPR limit "${TOVELA_FUZZ_SECONDS} + 120")
  set_tests_properties(${F_NAME}_seeds PROPERTIES TIMEOUT 120 LABELS fuzz)
  set_tests_properties(${F_NAME}_run PROPERTIES TIMEOUT ${limit} LABELS fuzz)
endfunction()
