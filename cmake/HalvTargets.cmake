# Build helpers shared by every module of the tree.
#
# A module is a folder with its sources at the top, its tests in tests/ (one GoogleTest program per
# *_test.cpp), its benchmarks in bench/ and its fuzz targets in fuzz/ (fuzz_<name>.cpp, corpus in
# fuzz/corpus/<name>/). The corpora also run as ordinary CTest cases, so every input that once
# crashed a parser stays a regression test under the sanitizers.

function(halv_warnings)
  # One code model and one thread setting for every file, so the precompiled headers fit every
  # target: Qt's targets bring -fPIC and GStreamer's -pthread to some targets only otherwise, and
  # some libraries end up in plug-ins.
  add_compile_options(-fPIC -pthread)
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
                      -Wformat=2 -Wimplicit-fallthrough -Wcast-qual)
  if(HALV_WERROR)
    add_compile_options(-Werror)
  endif()
  if(HALV_FUZZ)
    # Coverage feedback for the libraries the fuzz targets call, not only for the targets.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  if(HALV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(HALV_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endfunction()

# Environment every test runs in: no display needed, sanitizer reports fatal.
set(HALV_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/testing/tsan.supp"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testing/lsan.supp"
    # GStreamer's plug-in cache lives in the build tree, not in the user's home.
    "GST_REGISTRY=${CMAKE_BINARY_DIR}/tests/gst_registry.bin"
    "GST_REGISTRY_FORK=no"
    CACHE INTERNAL "")

# The tests' own code leaves out UBSan's null and alignment checks: they were a quarter of a test
# file's build time and half its object code. The code under test keeps every check, and a null
# dereference in a test still stops it under ASan.
set(HALV_TEST_CODE_OPTIONS "")
if(HALV_SANITIZE)
  set(HALV_TEST_CODE_OPTIONS -fno-sanitize=null,alignment)
endif()

option(HALV_TEST_CASES "One CTest test per GoogleTest case instead of one per test program" OFF)

# halv_gtest_env(<exe> [VAR=value...]): the test program `exe` runs under HALV_TEST_ENV and the
# extras (they win over it).
function(halv_gtest_env exe)
  set_target_properties(${exe} PROPERTIES HALV_ENV_EXTRA "${ARGN}")
endfunction()

# halv_add_gtest(<exe> <test name prefix>): the program's tests in CTest. By default one test per
# program: every program starts once, where a test per case paid the start of Qt, GStreamer and the
# sanitizers again for each of nearly two thousand cases. HALV_TEST_CASES gives a test per case
# (the ThreadSanitizer flavour picks cases by name), run under env(1): gtest_discover_tests' own
# PROPERTIES cannot carry a list of variables.
function(halv_add_gtest exe prefix)
  target_compile_options(${exe} PRIVATE ${HALV_TEST_CODE_OPTIONS})
  get_target_property(extra ${exe} HALV_ENV_EXTRA)
  if(NOT extra)
    set(extra "")
  endif()
  if(HALV_TEST_CASES)
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${HALV_TEST_ENV};${extra}")
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}"
                         PROPERTIES TIMEOUT 300)
  else()
    get_target_property(sources ${exe} SOURCES)
    list(GET sources 0 first)
    get_filename_component(stem ${first} NAME_WE)
    add_test(NAME ${prefix}${stem} COMMAND ${exe})
    set_tests_properties(${prefix}${stem} PROPERTIES ENVIRONMENT "${HALV_TEST_ENV};${extra}" TIMEOUT 900)
  endif()
endfunction()

# halv_any_file_matches(<out> <regex> <files...>): true in `out` when a line of one of `files`
# matches `regex`.
function(halv_any_file_matches out regex)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "${regex}" LIMIT_COUNT 1)
    if(lines)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# halv_automoc_if_needed(<target> <files...>): Qt's meta-object compiler runs for the target only
# when one of its files declares a Q_OBJECT. Run for every target, it costs a scan and a compile of
# an empty file each, which together were a fifth of the whole build.
function(halv_automoc_if_needed target)
  halv_any_file_matches(qobject "Q_OBJECT" ${ARGN})
  if(qobject)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

option(HALV_UNITY "Build the libraries' files in batches of eight (the checking flavours)" OFF)

# halv_module(<name> [OPTIMIZED] [NO_UNITY] [LIBS <libraries...>] [TEST_LIBS <libraries...>])
# Builds the static library halv_<name> from <name>/*.cpp (main.cpp excepted: a program's module
# builds its executable from it), plus its tests, benchmarks and fuzz targets. OPTIMIZED builds
# the library at -O2 in the checking flavours too. With HALV_UNITY the library's files build eight
# to a compile, so the headers they share are parsed once per batch: the libraries then build in
# less than half the time. NO_UNITY keeps a module's files apart while some of them still hold
# file-local names that meet in a batch.
function(halv_module name)
  cmake_parse_arguments(ARG "OPTIMIZED;NO_UNITY" "" "LIBS;TEST_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")  # a program's main is not library code
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(lib halv_${name})
  if(sources)
    add_library(${lib} STATIC ${sources} ${headers})
    target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${ARG_LIBS} Threads::Threads)
    if(ARG_OPTIMIZED AND CMAKE_BUILD_TYPE STREQUAL "Debug")
      # Arithmetic that every test and every running program leans on builds optimised in the
      # checking flavours too (the sanitizers stay on); a precompiled header made at -O0 would not
      # fit it.
      target_compile_options(${lib} PRIVATE -O2)
    else()
      halv_reuse_pch(${lib} std ${sources})
    endif()
    halv_automoc_if_needed(${lib} ${sources} ${headers})
    if(HALV_UNITY AND NOT ARG_NO_UNITY AND NOT ARG_OPTIMIZED)
      set_target_properties(${lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  else()  # a module of headers only, so far
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${ARG_LIBS} Threads::Threads)
  endif()

  if(HALV_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
    foreach(src ${tests})
      get_filename_component(stem ${src} NAME_WE)
      set(exe ${name}_${stem})
      add_executable(${exe} ${src})
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_link_libraries(${exe} PRIVATE ${lib} halv_testing ${ARG_TEST_LIBS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${exe} PRIVATE HALV_TEST_DATA="${dir}/tests/data"
                                                HALV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                HALV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
      halv_reuse_pch(${exe} test ${src})
      halv_add_gtest(${exe} "${name}.")
    endforeach()

    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/fuzz_*.cpp)
    foreach(src ${fuzzers})
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "^fuzz_" "" target ${stem})
      set(exe ${name}_replay_${target})
      add_executable(${exe} ${src} ${CMAKE_SOURCE_DIR}/testing/fuzz_replay_main.cpp)
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      target_link_libraries(${exe} PRIVATE ${lib})
      halv_reuse_pch(${exe} std ${src})
      add_test(NAME ${name}.corpus.${target} COMMAND ${exe} ${dir}/fuzz/corpus/${target})
      set_tests_properties(${name}.corpus.${target} PROPERTIES ENVIRONMENT "${HALV_TEST_ENV}" TIMEOUT 300)
    endforeach()
  endif()

  if(HALV_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/fuzz_*.cpp)
    foreach(src ${fuzzers})
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "^fuzz_" "" target ${stem})
      set(exe fuzz_${name}_${target})
      add_executable(${exe} ${src})
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${exe} PRIVATE ${lib})
    endforeach()
  endif()

  if(HALV_BENCH)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
    if(benches)
      set(exe bench_${name})
      add_executable(${exe} ${benches})
      set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
      target_link_libraries(${exe} PRIVATE ${lib} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()
