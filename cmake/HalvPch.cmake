# Precompiled headers: the standard library, Qt and the test framework are parsed once per build
# flavour instead of once per source file, where parsing them is most of the compile time. Each set
# is compiled by a small object library of its own and reused by every target that fits it.
#
# Only with GCC: clang refuses a header precompiled with other macro definitions (each test
# program carries its own folder paths), and the clang builds (the fuzz flavour, the clang check)
# are the ones that show a file missing an include of its own.
option(HALV_PCH "Precompile the headers most files include (GCC only)" ON)

if(HALV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(HALV_PCH_ON TRUE)
else()
  set(HALV_PCH_ON FALSE)
endif()

set(_halv_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)

# halv_pch_target(<name> HEADERS <headers...> LIBS <libraries...>)
function(halv_pch_target name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${_halv_pch_dir}/pch_anchor.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

if(HALV_PCH_ON)
  halv_pch_target(halv_pch_std HEADERS ${_halv_pch_dir}/std_headers.h LIBS Threads::Threads)
  halv_pch_target(halv_pch_qt HEADERS ${_halv_pch_dir}/std_headers.h ${_halv_pch_dir}/qt_headers.h
                  LIBS Threads::Threads Qt6::Widgets)
  if(HALV_TESTS)
    halv_pch_target(halv_pch_test
                    HEADERS ${_halv_pch_dir}/std_headers.h ${_halv_pch_dir}/test_headers.h
                    LIBS Threads::Threads GTest::gtest GTest::gmock)
    halv_pch_target(halv_pch_qt_test
                    HEADERS ${_halv_pch_dir}/std_headers.h ${_halv_pch_dir}/qt_headers.h
                            ${_halv_pch_dir}/test_headers.h
                    LIBS Threads::Threads Qt6::Widgets GTest::gtest GTest::gmock)
    # Made with the options of the test programs that take them.
    target_compile_options(halv_pch_test PRIVATE ${HALV_TEST_CODE_OPTIONS})
    target_compile_options(halv_pch_qt_test PRIVATE ${HALV_TEST_CODE_OPTIONS})
  endif()
endif()

# halv_reuse_pch(<target> <base set: std for libraries, test for programs> <sources...>): the
# target takes the set, with Qt when one of its sources includes Qt.
function(halv_reuse_pch target base)
  if(NOT HALV_PCH_ON)
    return()
  endif()
  halv_any_file_matches(qt "^#include <Q[A-Za-z]+>" ${ARGN})
  if(base STREQUAL "std")
    set(set halv_pch_std)
    if(qt)
      set(set halv_pch_qt)
    endif()
  else()
    set(set halv_pch_test)
    if(qt)
      set(set halv_pch_qt_test)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${set})
endfunction()
