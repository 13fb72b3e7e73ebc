# cmake -DTEST_PROGRAM=<program> [-DTEST_EMULATOR=<command>] [-DTEST_TIMEOUT=<seconds>]
#       -P RunTest.cmake [-- <arguments of the program>]
# Runs one GoogleTest program in the current folder and echoes its output. It passes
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
# Under Wine the program's output goes to a file, read back when it ends: a process that Wine
# starts on the program's behalf (its desktop, a service) inherits the program's streams and
# may outlive it, and a pipe it holds would keep this run waiting until the timeout.
if(TEST_EMULATOR)
  get_filename_component(name "${TEST_PROGRAM}" NAME_WE)
  set(log "${CMAKE_CURRENT_BINARY_DIR}/${name}.output.txt")
  execute_process(COMMAND ${TEST_EMULATOR} ${TEST_PROGRAM} ${arguments}
    ${timeout}
    RESULT_VARIABLE status
    INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}")
  file(READ "${log}" output)
  message(NOTICE "${output}")
else()
  execute_process(COMMAND ${TEST_PROGRAM} ${arguments}
    ${timeout}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE output
    ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE)
endif()

if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${TEST_PROGRAM} ended with status ${status}")
endif()
if(output MATCHES "\\[  FAILED  \\]")
  message(FATAL_ERROR "${TEST_PROGRAM} printed a failure")
endif()
if(NOT output MATCHES "\\[  PASSED  \\] [0-9]+ tests?\\.")
  message(FATAL_ERROR "${TEST_PROGRAM} printed no summary of passed tests")
endif()
