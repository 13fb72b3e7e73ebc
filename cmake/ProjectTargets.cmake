# project_test(<name> SOURCES ... [LIBS ...] [GUI])
# A GoogleTest program, linked statically so that Wine needs no MinGW runtime DLL.
# GUI tests need a display; the test script provides one (Xvfb).
function(project_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # testsupport_start removes what crashed runs left behind before the first test.
  target_link_libraries(${name} PRIVATE ${T_LIBS} project_settings gtest gtest_main
    testsupport_start)
  target_link_options(${name} PRIVATE -static)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The runner applies the emulator itself: CTest does not when the command is cmake. Its
    # own limit comes before CTest's so that a hung program's output is still shown.
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} "-DTEST_PROGRAM=$<TARGET_FILE:${name}>"
        "-DTEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DTEST_TIMEOUT=590
        -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunTest.cmake)
    set(labels unit)
    if(T_GUI)
      set(labels gui)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "${labels}")
  endif()
endfunction()

# project_benchmark(<name> SOURCES ... [LIBS ...]): a program that prints figures; never a test.
function(project_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} project_settings)
  target_link_options(${name} PRIVATE -static)
endfunction()
