# SPDX-License-Identifier: MIT
# zmr_discover_tests(<target> [LABELS <label>...] [TIMEOUT <seconds>] [ENVIRONMENT <var=value>...]
#                    [TEST_PREFIX <prefix>] [TEST_FILTER <filter>] [EXTRA_ARGS <arg>...]
#                    [DISCOVERY_TIMEOUT <seconds>])
#
# GoogleTest's discovery with the labels, time limit and environment kept whole. Passed through
# gtest_discover_tests' PROPERTIES, a list loses its semicolons on the way to the generated
# script: LABELS "cli;process;slow" arrives as LABELS cli, and `-LE slow` runs the slow cases.
# Here the properties are set by a script of their own that CTest reads after the discovered
# tests, with each value written as one bracket argument.
#
# Cases labelled `slow` get their time limit as their COST, so that CTest starts them first, the
# longest first, and the quick ones fill the slots beside them: without it, a fresh build folder
# (no measured costs yet) starts them in the order they were added and ends on a long tail.
#
# Each call also writes one line to ${CMAKE_BINARY_DIR}/test-labels.tsv (program, filter, prefix,
# labels, time limit), from which scripts/check-test-labels.sh checks what CTest reports.
set_property(GLOBAL PROPERTY zmr_test_labels "")

function(zmr_discover_tests target)
  cmake_parse_arguments(D "" "TIMEOUT;TEST_PREFIX;TEST_FILTER;DISCOVERY_TIMEOUT"
                        "LABELS;ENVIRONMENT;EXTRA_ARGS" ${ARGN})
  if(D_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zmr_discover_tests: unexpected arguments ${D_UNPARSED_ARGUMENTS}")
  endif()
  get_property(count GLOBAL PROPERTY zmr_discoveries_${target})
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY zmr_discoveries_${target} ${count})
  set(list_var zmr_${target}_${count}_tests)

  set(pass TEST_LIST ${list_var})
  foreach(arg TEST_PREFIX TEST_FILTER DISCOVERY_TIMEOUT)
    if(DEFINED D_${arg})
      list(APPEND pass ${arg} "${D_${arg}}")
    endif()
  endforeach()
  if(D_EXTRA_ARGS)
    list(APPEND pass EXTRA_ARGS ${D_EXTRA_ARGS})
  endif()
  gtest_discover_tests(${target} ${pass})

  if(ZMR_WHOLE_PROGRAM_TESTS)
    # The Windows build runs each program as one test (cmake/WindowsTests.cmake).
    set(tests ${target})
    if(D_LABELS)
      set_property(TEST ${target} APPEND PROPERTY LABELS ${D_LABELS})
    endif()
    if(D_TIMEOUT)
      set_property(TEST ${target} PROPERTY TIMEOUT ${D_TIMEOUT})
    endif()
    if(D_ENVIRONMENT)
      set_property(TEST ${target} APPEND PROPERTY ENVIRONMENT ${D_ENVIRONMENT})
    endif()
    if("slow" IN_LIST D_LABELS AND D_TIMEOUT)
      set_property(TEST ${target} PROPERTY COST ${D_TIMEOUT})
    endif()
  else()
    set(props "")
    foreach(prop LABELS TIMEOUT ENVIRONMENT)
      if(D_${prop})
        string(APPEND props " ${prop} [==[${D_${prop}}]==]")
      endif()
    endforeach()
    if("slow" IN_LIST D_LABELS AND D_TIMEOUT)
      string(APPEND props " COST [==[${D_TIMEOUT}]==]")
    endif()
    if(props)
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-${count}-properties.cmake)
      file(WRITE ${script} "if(${list_var})\n"
                           "  set_tests_properties(\${${list_var}} PROPERTIES${props})\n"
                           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
  endif()

  set(filter "${D_TEST_FILTER}")
  foreach(arg IN LISTS D_EXTRA_ARGS)
    if(arg MATCHES "^--gtest_filter=(.*)")
      set(filter "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE ";" "," labels "${D_LABELS}")
  set_property(GLOBAL APPEND_STRING PROPERTY zmr_test_labels
    "$<TARGET_FILE:${target}>\t${filter}\t${D_TEST_PREFIX}\t${labels}\t${D_TIMEOUT}\n")
endfunction()

# Writes test-labels.tsv once every test folder has been added.
function(zmr_write_test_labels)
  get_property(lines GLOBAL PROPERTY zmr_test_labels)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-labels.tsv CONTENT "${lines}")
endfunction()
