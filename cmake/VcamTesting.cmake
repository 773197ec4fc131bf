# Test support: GoogleTest from Debian's sources for every build, and vcam_add_gtest().
#
# Windows test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR (cmake/wine-run) in a
# prefix of their own under the build tree. A CTest fixture keeps one wineserver alive for the
# whole run, so each program starts in a fraction of a second.

set(VCAM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VCAM_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VCAM_WINE_ARCH win64)
  else()
    set(VCAM_WINE_ARCH win32)
  endif()
  set(VCAM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Private Wine prefix for the tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run ${VCAM_WINE_PREFIX} ${VCAM_WINE_ARCH})

  # vcam_add_wine_server_fixture(FIXTURE PREFIX): a wineserver kept alive for the tests that
  # require FIXTURE, in PREFIX.
  function(vcam_add_wine_server_fixture fixture prefix)
    foreach(action start stop)
      add_test(NAME ${fixture}_server_${action}
               COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-server ${action} ${prefix} ${VCAM_WINE_ARCH})
    endforeach()
    set_tests_properties(${fixture}_server_start PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}_server_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
  endfunction()
  vcam_add_wine_server_fixture(wine ${VCAM_WINE_PREFIX})

  # The camera's options file lies in the machine's ProgramData, which every camera of a prefix
  # reads: tests that write it run in a prefix of their own, one after the other, so that no other
  # test ever sees their options.
  set(VCAM_OPTIONS_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-options CACHE PATH "Wine prefix for tests that set options")
  vcam_add_wine_server_fixture(wine_options ${VCAM_OPTIONS_PREFIX})
endif()

# vcam_judge_by_gtest_output(TEST [PASS regex])
# Under Wine the exit code of a test program is not to be trusted: a program that dies of an
# unhandled exception can come back with 0 (seen with the run's persistent wineserver, when the
# debugger Wine starts for the crash detaches), and so does one whose wineserver died under it.
# So a Windows test passes only on GoogleTest's own summary line (or the stricter PASS expression
# given), and a failed case or Wine's crash report in its output fails it. With a pass expression
# CTest no longer looks at the exit code.
function(vcam_judge_by_gtest_output name)
  cmake_parse_arguments(ARG "" "PASS" "" ${ARGN})
  if(NOT ARG_PASS)
    set(ARG_PASS "\\[  PASSED  \\] [0-9]+ tests?\\.")
  endif()
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${ARG_PASS}"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled exception: |wine: Unhandled ")
endfunction()

# vcam_add_gtest(NAME SOURCES src... [LIBS lib...] [TIMEOUT seconds] [SETS_OPTIONS])
# One CTest test per program (starting a Windows process under Wine costs ~0.3 s, so per-case
# tests would cost more than the cases). SETS_OPTIONS: the program writes the camera's options
# file, and runs in the options prefix.
function(vcam_add_gtest name)
  cmake_parse_arguments(ARG "SETS_OPTIONS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(WIN32 AND ARG_SETS_OPTIONS)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-run ${VCAM_OPTIONS_PREFIX} ${VCAM_WINE_ARCH}
                     $<TARGET_FILE:${name}> --gtest_color=no)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_options RESOURCE_LOCK vcam_options_prefix)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(WIN32)
    if(NOT ARG_SETS_OPTIONS)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
    vcam_judge_by_gtest_output(${name})
  endif()
endfunction()

# vcam_copy_camera_dll(TARGET)
# A custom target TARGET that keeps a copy of the camera DLL in the current binary directory, for
# test programs there that load it from beside themselves.
function(vcam_copy_camera_dll target)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/VostrelanVirtualCamera.dll)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vostrelan_vcam> ${copy}
    DEPENDS vostrelan_vcam $<TARGET_FILE:vostrelan_vcam>
    VERBATIM)
  add_custom_target(${target} DEPENDS ${copy})
endfunction()
