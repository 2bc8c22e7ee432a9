# SPDX-License-Identifier: MIT
# Tests of the Windows build: GoogleTest built for the target from Debian's sources, and every
# test program run under Wine through CTest (CMAKE_CROSSCOMPILING_EMULATOR).
#
# A process start under Wine costs up to a few seconds, so each test program is one CTest test
# (no discovery of cases), and one persistent wineserver serves the whole run (fixture `wine`).
include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestSources.cmake)
include(GoogleTest)

# Named objects, the tool's single-instance mutex among them, live in a Wine server: a prefix
# with a server of its own is a session of its own. The tests that take the mutex are spread
# over these sessions, so that they do not all wait for each other (zmr_windows_instance_test);
# most of their time is the update's fixed waits.
set(ZMR_WINE_SESSIONS 4 CACHE STRING "Wine sessions the tests that take the mutex run in")

if(CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The 32-bit build: one emulated PC for the whole run, with its own 32-bit Wine prefix, server
  # and display (scripts/wine32-guest.sh). Booting it and unpacking (or, the first time, making)
  # the prefix take minutes under emulation.
  set(ZMR_WINE32_GUEST ${PROJECT_SOURCE_DIR}/scripts/wine32-guest.sh ${CMAKE_BINARY_DIR})
  set(ZMR_TEST_TIME_FACTOR 4)
  add_test(NAME wine.start COMMAND ${ZMR_WINE32_GUEST} --start)
  add_test(NAME wine.stop COMMAND ${ZMR_WINE32_GUEST} --stop)
  # The guest starts every session (a view of its one prefix each) before any test runs.
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 1800
                                             ENVIRONMENT ZMR_WINE_SESSIONS=${ZMR_WINE_SESSIONS})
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
  # Sessions 2 and up: a prefix and a server of their own each (session 1 is the one above).
  foreach(session RANGE 2 ${ZMR_WINE_SESSIONS})
    add_test(NAME wine.start.${session} COMMAND ${ZMR_WINE_RUN} --start-server)
    add_test(NAME wine.stop.${session} COMMAND ${ZMR_WINE_RUN} --stop-server)
    set_tests_properties(wine.start.${session} PROPERTIES FIXTURES_SETUP wine_${session}
                                                          TIMEOUT 300)
    set_tests_properties(wine.stop.${session} PROPERTIES FIXTURES_CLEANUP wine_${session})
    set_tests_properties(wine.start.${session} wine.stop.${session} PROPERTIES
      FIXTURES_REQUIRED wine_display
      ENVIRONMENT "DISPLAY=:${ZMR_WINE_DISPLAY};ZMR_WINE_SESSION=${session}")
  endforeach()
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

# A test that takes the single-instance mutex: it runs in Wine session `session` (counted from
# 1; with fewer sessions, in the one the count comes round to), after the other tests of that
# session. A slow one starts first, as on Linux.
function(zmr_windows_instance_test name session)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    math(EXPR session "(${session} - 1) % ${ZMR_WINE_SESSIONS} + 1")
  else()
    set(session 1)
  endif()
  if(session GREATER 1)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_${session})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ZMR_WINE_SESSION=${session}")
  endif()
  set_property(TEST ${name} PROPERTY RESOURCE_LOCK zmr470-instance-${session})
  get_test_property(${name} LABELS labels)
  if("slow" IN_LIST labels)
    get_test_property(${name} TIMEOUT timeout)
    set_property(TEST ${name} PROPERTY COST ${timeout})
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
