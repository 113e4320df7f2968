# Unit tests are Windows executables run under Wine in a throwaway prefix
# inside the build folder, never the user's own ~/.wine.
set(AV_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE INTERNAL "")
set(AV_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-run")
# Runs a test's command with every file-system change recorded and fails it
# on a change outside the places its allow file names (tests/e2e/write-audit.sh).
set(AV_WRITE_AUDIT "${CMAKE_SOURCE_DIR}/tests/e2e/write-audit.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${AV_WINE_RUN}")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Test code (not the code under test) is compiled without optimisation: it
# compiles in a third of the time -O3 takes (a third less than -O1) and runs
# as fast as it needs to.
set(AV_TEST_CODE_OPTIONS -O0)
target_compile_options(gtest PRIVATE ${AV_TEST_CODE_OPTIONS})
target_compile_options(gtest_main PRIVATE ${AV_TEST_CODE_OPTIONS})

enable_testing()

# Wine tests run in three lanes, three tests at a time: each lane has a
# prefix of its own (install folders, registry, profile, processes,
# wineserver), and the tests of one lane run one after another. On two cores
# a third lane fills the time the others spend waiting for windows, timers
# and process ends. The prefix is made once per build folder, and copied for
# the other lanes, by a fixture that every Wine test needs.
set(AV_WINE_LANE_PREFIXES "${AV_WINE_DIR}/prefix64" "${AV_WINE_DIR}/prefix64-2" "${AV_WINE_DIR}/prefix64-3"
    CACHE INTERNAL "")
list(GET AV_WINE_LANE_PREFIXES 0 first_prefix)
list(SUBLIST AV_WINE_LANE_PREFIXES 1 -1 prefix_copies)
add_test(NAME wine_prefix_setup
         COMMAND "${CMAKE_SOURCE_DIR}/scripts/wine-prefix" "${first_prefix}" win64 win7 ${prefix_copies})
set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 900)

# av_wine_test(<test> [LANE 1|2|3] [ENVIRONMENT NAME=VALUE...] [property value...]):
# puts a test in a lane (default 1): its prefix in AV_WINEPREFIX, the
# lane's lock, the prefix fixture, and the other properties given.
function(av_wine_test test)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LANE" "ENVIRONMENT")
  if(NOT ARG_LANE)
    set(ARG_LANE 1)
  endif()
  math(EXPR index "${ARG_LANE} - 1")
  list(GET AV_WINE_LANE_PREFIXES ${index} prefix)
  set(environment "AV_WINEPREFIX=${prefix}" ${ARG_ENVIRONMENT})
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_lane_${ARG_LANE}
    ENVIRONMENT "${environment}" ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# av_add_unit_test(<name> SOURCES ... LIBS ... [LANE n]): a gtest executable run under Wine.
function(av_add_unit_test name)
  cmake_parse_arguments(ARG "" "LANE" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${AV_TEST_CODE_OPTIONS})
  # gtest_main provides main(); the console subsystem takes it as it is.
  target_link_options(${name} PRIVATE -mconsole)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name})
  av_wine_test(${name} LANE "${ARG_LANE}" TIMEOUT 600)
endfunction()
