# cmake -DTEST_PROGRAM=<program> -DTEST_EMULATOR=<wine> -DDPI_PREFIX=<folder>
#       -DRUN_TEST=<RunTest.cmake> -P DpiTest.cmake
# The window's sizes read from another process at two screen densities: at 96 DPI in the
# Wine prefix of the other tests (WINEPREFIX), recorded, then at 144 DPI in a prefix of its
# own (DPI_PREFIX, made on the first run), compared with the record. Wine takes a process's
# density from "LogPixels" under HKCU\Control Panel\Desktop when it starts.
foreach(variable TEST_PROGRAM TEST_EMULATOR DPI_PREFIX RUN_TEST)
  if(NOT ${variable})
    message(FATAL_ERROR "DpiTest.cmake: ${variable} is not set")
  endif()
endforeach()
if(NOT DEFINED ENV{WINEPREFIX})
  message(FATAL_ERROR "DpiTest.cmake: WINEPREFIX names no prefix for the run at 96 DPI")
endif()
set(shared_prefix "$ENV{WINEPREFIX}")

# Wine's own processes outlive the commands that start them: with every stream detached
# they hold none of CTest's pipes.
function(wine_quietly prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${prefix}" ${ARGN}
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
    RESULT_VARIABLE status)
  set(status ${status} PARENT_SCOPE)
endfunction()

# run_at(<dpi> <prefix> <variable=value>...): one run of the program; fails the test when
# the program fails.
function(run_at dpi prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${prefix}"
      "TESTFILEACL_DPI_EXPECT=${dpi}" ${ARGN}
      ${CMAKE_COMMAND} "-DTEST_PROGRAM=${TEST_PROGRAM}" "-DTEST_EMULATOR=${TEST_EMULATOR}"
      -DTEST_TIMEOUT=240 -P "${RUN_TEST}"
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    wine_quietly("${DPI_PREFIX}" wineserver -k)
    message(FATAL_ERROR "the run at ${dpi} DPI failed")
  endif()
endfunction()

set(record "${CMAKE_CURRENT_BINARY_DIR}/dpi96.txt")
file(REMOVE "${record}")
run_at(96 "${shared_prefix}" "TESTFILEACL_DPI_RECORD=dpi96.txt")

# A prefix left half made by an interrupted first run is made again.
if(NOT EXISTS "${DPI_PREFIX}/made")
  file(REMOVE_RECURSE "${DPI_PREFIX}")
  file(MAKE_DIRECTORY "${DPI_PREFIX}")
  wine_quietly("${DPI_PREFIX}" wineserver -p)
  wine_quietly("${DPI_PREFIX}" ${TEST_EMULATOR} wineboot -i)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the prefix ${DPI_PREFIX} could not be made")
  endif()
  file(TOUCH "${DPI_PREFIX}/made")
endif()
wine_quietly("${DPI_PREFIX}" wineserver -p)
wine_quietly("${DPI_PREFIX}" ${TEST_EMULATOR} reg add "HKCU\\Control Panel\\Desktop"
  /v LogPixels /t REG_DWORD /d 144 /f)
if(NOT status STREQUAL "0")
  wine_quietly("${DPI_PREFIX}" wineserver -k)
  message(FATAL_ERROR "the density of ${DPI_PREFIX} could not be set")
endif()
# The prefix's desktop process, started before, still gives the window the old density.
wine_quietly("${DPI_PREFIX}" wineserver -k)
wine_quietly("${DPI_PREFIX}" wineserver -w)
wine_quietly("${DPI_PREFIX}" wineserver -p)
wine_quietly("${DPI_PREFIX}" ${TEST_EMULATOR} cmd /c exit)
run_at(144 "${DPI_PREFIX}" "TESTFILEACL_DPI_BASELINE=dpi96.txt")
wine_quietly("${DPI_PREFIX}" wineserver -k)
