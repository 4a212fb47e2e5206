# SPDX-License-Identifier: MIT
# Shared helpers for the project's CMakeLists files.
include_guard(GLOBAL)
include(GoogleTest)

# The hardening Debian builds its packages with: libc calls checked against their buffers'
# sizes (needs the optimiser, so not in Debug builds; the sanitizer and fuzz builds turn it off,
# their own checks replace it) and the relocations made read-only once the program has started.
option(TOVELA_HARDENING "Build with _FORTIFY_SOURCE=2 and full RELRO" ON)
if(TOVELA_HARDENING)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

set(TOVELA_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "The shared folder beside the clone (fixtures)")

# Adds subfolders that have a CMakeLists.txt, so a folder can be added without touching its parent.
# TOVELA_SKIP_DIRS lists folder names to leave out (to build a part of the tree alone).
set(TOVELA_SKIP_DIRS "" CACHE STRING "Folder names to leave out of the build")
function(tovela_add_subdirectories)
  foreach(sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt AND NOT sub IN_LIST TOVELA_SKIP_DIRS)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()

# tovela_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [TIMEOUT s])
# One GoogleTest executable; every case becomes a CTest test with a timeout, so a hang fails fast,
# run once GStreamer's registry is made (tests/CMakeLists.txt).
# The environment the tests expect is set by the executable itself (tests/support/TestEnvironment.cpp).
# A build that runs several times slower (the sanitizers) scales every test's timeout.
set(TOVELA_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor for every test's timeout (a sanitizer build is slower)")
function(tovela_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${TOVELA_TEST_TIMEOUT_SCALE}")
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tovela_testsupport tovela_testenv GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED gst_registry)
endfunction()

# tovela_public_headers(TARGET FOLDER [HEADER ...])
# A library's headers are seen only by what links it: its headers (every *.h of the current
# source folder, or the ones named) are linked into a folder of the build tree of its own, as
# FOLDER/header.h, and that folder is the library's only public include folder. An include of
# a library that is not linked then fails to build, so the include paths and the link graph
# cannot drift apart.
function(tovela_public_headers target folder)
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(h ${headers})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${root}/${folder}/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# tovela_soname(OUT LIBRARY_FILE)
# The soname a library loaded at run time (dlopen) is opened by: its real file's name up to
# the major version (libfoo.so.3.1.2 -> libfoo.so.3).
function(tovela_soname out library)
  get_filename_component(file "${library}" REALPATH)
  get_filename_component(file "${file}" NAME)
  string(REGEX MATCH "^.*\\.so\\.[0-9]+" soname "${file}")
  if(NOT soname)
    set(soname "${file}")
  endif()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()
