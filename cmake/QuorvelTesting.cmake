# SPDX-License-Identifier: GPL-3.0-or-later
# The one way a test is added, for every folder that adds tests (tests/, fuzz/): every test
# carries at least one label (unit, gui, x11, e2e, install, fuzz, ...), so `ctest -L` never
# misses one.
#   quorvel_add_test(NAME name LABELS label... COMMAND command arg...
#                    [TIMEOUT seconds] [ENVIRONMENT VAR=value...])
set(QUORVEL_TEST_CACHE_HOME ${PROJECT_BINARY_DIR}/tests/cache-home)
function(quorvel_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;TIMEOUT" "LABELS;COMMAND;ENVIRONMENT")
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "quorvel_add_test needs NAME and COMMAND")
  endif()
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "test ${ARG_NAME} has no label: give it LABELS")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorvel_add_test(${ARG_NAME}): unknown ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  if(ARG_TIMEOUT)
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  # Window tests wait for their windows to show and take the keyboard; two at once on a
  # two-core machine starve each other's waits, so they take turns.
  if("gui" IN_LIST ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK window_tests)
  endif()
  # Each test remembers counts in a cache of its own, never in the user's.
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT
    "XDG_CACHE_HOME=${QUORVEL_TEST_CACHE_HOME}/${ARG_NAME};${ARG_ENVIRONMENT}")
endfunction()
