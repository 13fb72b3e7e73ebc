# project_link_static(<target> [WIDE_ENTRY]): MinGW links its runtime statically, so that Wine
# needs no MinGW DLL, and takes -municode for a wmain or wWinMain (WIDE_ENTRY). Other
# compilers link as they do by default and find the wide entry themselves.
function(project_link_static target)
  cmake_parse_arguments(L "WIDE_ENTRY" "" "" ${ARGN})
  if(MINGW)
    target_link_options(${target} PRIVATE -static $<$<BOOL:${L_WIDE_ENTRY}>:-municode>)
  endif()
endfunction()

# project_test(<name> SOURCES ... [LIBS ...] [GUI])
# A GoogleTest program. GUI tests need a display; the test script provides one (Xvfb).
function(project_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # testsupport's start removes what crashed runs left behind before the first test.
  target_link_libraries(${name} PRIVATE ${T_LIBS} project_settings gtest gtest_main
    testsupport)
  project_link_static(${name})
  # The runner applies the emulator itself when there is one (CTest does not when the command
  # is cmake); on Windows the program runs as it is. Its own limit comes before CTest's so
  # that a hung program's output is still shown.
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DTEST_PROGRAM=$<TARGET_FILE:${name}>"
      "-DTEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DTEST_TIMEOUT=590
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunTest.cmake)
  set(labels unit)
  if(T_GUI)
    set(labels gui)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "${labels}")
endfunction()

# project_benchmark(<name> SOURCES ... [LIBS ...] [WIDE_ENTRY]): a program that prints figures;
# never a test.
function(project_benchmark name)
  cmake_parse_arguments(B "WIDE_ENTRY" "" "SOURCES;LIBS" ${ARGN})
  if(B_WIDE_ENTRY)
    set(B_WIDE_ENTRY WIDE_ENTRY)
  else()
    set(B_WIDE_ENTRY)
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} project_settings)
  project_link_static(${name} ${B_WIDE_ENTRY})
endfunction()
