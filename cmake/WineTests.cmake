# Unit tests are Windows executables run under Wine in a throwaway prefix
# inside the build folder, never the user's own ~/.wine.
set(AV_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE INTERNAL "")
set(AV_WINE_RUN "${CMAKE_SOURCE_DIR}/scripts/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR "${AV_WINE_RUN}")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)

enable_testing()

# The prefix is made once per build folder by a fixture that every Wine test needs.
add_test(NAME wine_prefix_setup
         COMMAND "${CMAKE_SOURCE_DIR}/scripts/wine-prefix" "${AV_WINE_DIR}/prefix64" win64)
set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 900)

# av_add_unit_test(<name> SOURCES ... LIBS ...): a gtest executable run under Wine.
function(av_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  # gtest_main provides main(); the console subsystem takes it as it is.
  target_link_options(${name} PRIVATE -mconsole)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
    ENVIRONMENT "AV_WINEPREFIX=${AV_WINE_DIR}/prefix64" TIMEOUT 600)
endfunction()
