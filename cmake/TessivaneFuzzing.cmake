# Fuzz targets: libFuzzer programs that feed the readers of host-supplied data (state streams,
# messages, parameter texts, UI descriptions) with generated inputs under AddressSanitizer and
# UndefinedBehaviorSanitizer.
#
# They build only in their own build tree, configured with clang and -DTESSIVANE_FUZZ=ON
# (scripts/fuzz.sh does this in build/fuzz); the normal g++ build is untouched and
# tessivane_add_fuzzer does nothing there. With TESSIVANE_FUZZ every library is compiled with
# coverage instrumentation and the sanitizers; only the fuzz targets link libFuzzer's main.
#
# tessivane_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir> [DICT <file>])
#   CORPUS is the target's seed corpus in the repository (relative to the calling folder), DICT
#   an optional libFuzzer dictionary. Targets are collected in the custom target `fuzzers` and
#   listed, one "name|program|corpus|dictionary" line each, in <build>/fuzzers.txt, which
#   scripts/fuzz.sh reads.

option(TESSIVANE_FUZZ "Build the libFuzzer targets (needs clang; use a separate build tree)" OFF)

if(TESSIVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESSIVANE_FUZZ needs clang's libFuzzer: configure a separate build tree with "
                        "-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 (scripts/fuzz.sh does)")
  endif()
  if(TESSIVANE_SANITIZE)
    message(FATAL_ERROR "TESSIVANE_FUZZ brings its own sanitizers; leave TESSIVANE_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)

  function(_tessivane_finish_fuzzing)
    # The audio code compares loop counters at every sample, and the test host's streams at
    # every byte; tracing those comparisons (which lets the fuzzer find the magic numbers and
    # sizes of the readers) would take most of the time of the targets that process audio or
    # stream states, so their coverage is counted without them.
    foreach(t tessivane_pitch tessivane_engine tessivane_testhost)
      if(TARGET ${t})
        set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
      endif()
    endforeach()
    get_property(entries GLOBAL PROPERTY TESSIVANE_FUZZERS)
    list(JOIN entries "\n" content)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${content}\n")
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessivane_finish_fuzzing)
endif()

function(tessivane_add_fuzzer name)
  if(NOT TESSIVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "tessivane_add_fuzzer(${name}): SOURCES and CORPUS are required")
  endif()
  get_filename_component(corpus "${F_CORPUS}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "tessivane_add_fuzzer(${name}): no seed corpus at ${corpus}")
  endif()
  set(dict "")
  if(F_DICT)
    get_filename_component(dict "${F_DICT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()

  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY TESSIVANE_FUZZERS "${name}|$<TARGET_FILE:${name}>|${corpus}|${dict}")
endfunction()
