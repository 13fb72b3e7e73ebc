# project_test(<name> SOURCES ... [LIBS ...] [GUI])
# A GoogleTest program, linked statically so that Wine needs no MinGW runtime DLL.
# GUI tests need a display; the test script provides one (Xvfb).
function(project_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} project_settings gtest gtest_main)
  target_link_options(${name} PRIVATE -static)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${name} COMMAND ${name})
    set(labels unit)
    if(T_GUI)
      set(labels gui)
    endif()
    # Under Wine a program that dies of a crash (a stack overflow among others) may still
    # exit with status 0: a run passes only on GoogleTest's own closing summary, and fails
    # on any failure it printed.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "${labels}"
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
endfunction()

# project_benchmark(<name> SOURCES ... [LIBS ...]): a program that prints figures; never a test.
function(project_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} project_settings)
  target_link_options(${name} PRIVATE -static)
endfunction()
