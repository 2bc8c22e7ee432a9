# SPDX-License-Identifier: MIT
# Tests of the Windows build: GoogleTest built for the target from Debian's sources, and every
# test program run under Wine through CTest (CMAKE_CROSSCOMPILING_EMULATOR).
#
# A process start under Wine costs up to a few seconds, so each test program is one CTest test
# (no discovery of cases), and one persistent wineserver serves the whole run (fixture `wine`).
include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestSources.cmake)
include(GoogleTest)

if(CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The 32-bit build: one emulated PC for the whole run, with its own 32-bit Wine prefix, server
  # and display (scripts/wine32-guest.sh). Booting it and unpacking (or, the first time, making)
  # the prefix take minutes under emulation.
  set(ZMR_WINE32_GUEST ${PROJECT_SOURCE_DIR}/scripts/wine32-guest.sh ${CMAKE_BINARY_DIR})
  set(ZMR_TEST_TIME_FACTOR 4)
  add_test(NAME wine.start COMMAND ${ZMR_WINE32_GUEST} --start)
  add_test(NAME wine.stop COMMAND ${ZMR_WINE32_GUEST} --stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 1800)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 300)
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
  set(ZMR_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${ZMR_WINEPREFIX})
  add_test(NAME wine.start COMMAND ${ZMR_WINE_RUN} --start-server)
  add_test(NAME wine.stop COMMAND ${ZMR_WINE_RUN} --stop-server)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
  # One private X display (Xvfb with a window manager) for every program of the run: Wine's
  # desktop process stays bound to the display of the first program that needed one. Its number
  # comes from the build folder, so that two build folders do not share one.
  string(MD5 build_hash ${CMAKE_BINARY_DIR})
  string(SUBSTRING ${build_hash} 0 3 build_hash)
  math(EXPR ZMR_WINE_DISPLAY "0x${build_hash} % 400 + 100")
  set(display_dir ${CMAKE_BINARY_DIR}/wine-display)
  add_test(NAME wine.display.start COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-display.sh
                                           ${display_dir} start :${ZMR_WINE_DISPLAY})
  add_test(NAME wine.display.stop
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-display.sh ${display_dir} stop)
  set_tests_properties(wine.display.start PROPERTIES FIXTURES_SETUP wine_display)
  set_tests_properties(wine.display.stop PROPERTIES FIXTURES_CLEANUP wine_display)
  set_tests_properties(wine.start wine.stop PROPERTIES FIXTURES_REQUIRED wine_display
                                                      ENVIRONMENT DISPLAY=:${ZMR_WINE_DISPLAY})
endif()

# A Windows path of the build machine's folder as Wine sees it (drive Z: is the root).
function(zmr_wine_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
zmr_wine_path(ZMR_SIM_LIB_WINE_PATH ${ZMR_SIM_LIB_DIR})

# What every test of this build needs: the Wine server, and the simulated driver libraries on
# the DLL search path (as the library path does on Linux).
function(zmr_windows_test name)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine wine_display)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "WINEPATH=${ZMR_SIM_LIB_WINE_PATH}")
  if(DEFINED ZMR_WINE_DISPLAY)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "DISPLAY=:${ZMR_WINE_DISPLAY}")
  endif()
  if(ZMR_TEST_TIME_FACTOR GREATER 1)
    # A deferred call's arguments are read when it runs: the name goes in as a literal.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zmr_scale_test_timeout [[${name}]])")
  endif()
endfunction()

# Under emulation every instruction is slower, the printer's fixed waits are not: a test's time
# limit, once its folder has set it, is multiplied by ZMR_TEST_TIME_FACTOR. What a test checks
# stays the same.
function(zmr_scale_test_timeout name)
  get_test_property(${name} TIMEOUT timeout)
  if(timeout)
    math(EXPR timeout "${timeout} * ${ZMR_TEST_TIME_FACTOR}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  endif()
endfunction()

# Replaces GoogleTest's discovery: the whole program is one test.
set(ZMR_WHOLE_PROGRAM_TESTS ON)
function(gtest_discover_tests target)
  cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX" "PROPERTIES;EXTRA_ARGS"
                        ${ARGN})
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/windows_terminal/posix_env.h)
  add_test(NAME ${target} COMMAND ${target} ${ARG_EXTRA_ARGS})
  if(ARG_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${ARG_PROPERTIES})
  endif()
  zmr_windows_test(${target})
endfunction()
