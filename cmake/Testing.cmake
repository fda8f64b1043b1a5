# Test registration that works natively and for the Windows build under
# wine64 (CMAKE_CROSSCOMPILING_EMULATOR is set by the toolchain file).
if(TLV_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    if(NOT TARGET GTest::gtest_main)
      set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# tlv_add_gtest(<target> SOURCES ... LIBS ... [LABELS ...])
# Builds a GoogleTest program and registers its tests with CTest. Its main
# (tests/support/test_main.cpp) runs natively in a private mount namespace.
function(tlv_add_gtest target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} test_main GTest::gmock)
  tlv_warnings(${target})
  if(CMAKE_CROSSCOMPILING)
    # Discovery under wine costs a wine start per program; one CTest entry per
    # program keeps the Windows suite fast.
    add_test(NAME ${target} COMMAND ${target})
    if(T_LABELS)
      set_tests_properties(${target} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# The fuzz build instruments every library (platform, binseal, tlvisp), not
# only the harnesses, so the fuzzers see coverage and sanitizer faults in the
# parsers themselves; only the fuzz targets link libFuzzer's main. The preset
# compiles at -O1 (asserts stay): at -O0 every inlined standard library call
# is a real call with coverage hooks of its own, two to four times the cost
# of an input. The standard library's own functions get no coverage hooks
# (tests/fuzz/std-not-instrumented.txt): their edges and comparisons are
# about sizes and capacities, not about the input's meaning, and cost as
# much as the parsers.
if(TLV_BUILD_FUZZ)
  set(TLV_FUZZ_IGNORELIST ${CMAKE_SOURCE_DIR}/tests/fuzz/std-not-instrumented.txt)
  # The list's digest is on the command line so that a changed list rebuilds
  # everything, in make and in ccache alike.
  file(SHA1 ${TLV_FUZZ_IGNORELIST} TLV_FUZZ_IGNORELIST_SHA1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TLV_FUZZ_IGNORELIST})
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${TLV_FUZZ_IGNORELIST} -DTLV_FUZZ_IGNORELIST_SHA1=${TLV_FUZZ_IGNORELIST_SHA1})
  add_link_options(-fsanitize=address,undefined)
endif()
