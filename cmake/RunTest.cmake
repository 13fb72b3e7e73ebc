# cmake -DTEST_PROGRAM=<program> [-DTEST_EMULATOR=<command>] [-DTEST_TIMEOUT=<seconds>]
#       -P RunTest.cmake [-- <arguments of the program>]
# Runs one GoogleTest program in the current folder, echoing its output as it comes. It passes
# only when the program exits with status 0 and its output holds GoogleTest's summary with
# every test passed: under Wine a crashed program may still exit with 0, and a program that
# fails on its way out (a destructor, exit()) has printed its summary already.
if(NOT TEST_PROGRAM)
  message(FATAL_ERROR "RunTest.cmake: TEST_PROGRAM is not set")
endif()

set(arguments)
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_dashes)
    list(APPEND arguments "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_dashes TRUE)
  endif()
endforeach()

set(timeout)
if(TEST_TIMEOUT)
  set(timeout TIMEOUT ${TEST_TIMEOUT})
endif()
execute_process(COMMAND ${TEST_EMULATOR} ${TEST_PROGRAM} ${arguments}
  ${timeout}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output ERROR_VARIABLE output
  ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)

if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${TEST_PROGRAM} ended with status ${status}")
endif()
if(output MATCHES "\\[  FAILED  \\]")
  message(FATAL_ERROR "${TEST_PROGRAM} printed a failure")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] [0-9]+ tests?\\.")
  message(FATAL_ERROR "${TEST_PROGRAM} printed no summary of passed tests")
endif()
