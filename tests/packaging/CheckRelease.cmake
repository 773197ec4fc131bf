# Judges the release files that scripts/package.sh wrote, as scripts/test-package.sh hands them:
#   cmake -DZIP=<zip> -DSYMBOLS=<symbols zip> -DWORK=<empty folder> [-DCA=<certificate>]
#         [-DSETUP=<setup program>] [-DUNINSTALLER=<the uninstaller it installed>] -P CheckRelease.cmake
# Every binary of the zip ships stripped (no debug sections, no symbol table) and names its debug
# file in the symbols archive by a link whose checksum matches that file; the symbols archive holds
# one debug file per binary and nothing else, each with the line tables of the binary's own
# sources. The setup program and its uninstaller ask Windows for administrator rights before they
# start. With CA, the certificate the release was signed under, every binary, the setup and the
# uninstaller carry an Authenticode signature that osslsigncode verifies against it. Fails with
# the first fault found.
cmake_minimum_required(VERSION 3.25)

foreach(input ZIP SYMBOLS WORK SETUP UNINSTALLER)
  if((input STREQUAL "SETUP" OR input STREQUAL "UNINSTALLER") AND NOT DEFINED ${input})
    continue()
  endif()
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "CheckRelease.cmake needs -D${input}=...")
  endif()
  get_filename_component(${input} "${${input}}" ABSOLUTE)
endforeach()

# objdump of the 64-bit tools reads 32-bit and 64-bit PE files alike.
find_program(OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
if(DEFINED CA)
  get_filename_component(CA "${CA}" ABSOLUTE)
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
endif()

# Where each binary's own code lives in the source tree: its debug information must name sources
# there, or the symbols archive would hold only the runtime libraries' share.
set(sources_of_VostrelanVirtualCamera.dll "server/")
set(sources_of_vcam-producer.exe "tools/producer/")
set(sources_of_vcam-camera.exe "tools/camera/")
set(sources_of_vcam_feed.dll "sdk/")
set(sources_of_vcam-camera-logon.exe "tools/camera/")

function(fail message)
  message(FATAL_ERROR "release check: FAILED: ${message}")
endfunction()

# run(OUT FAILURE DIR COMMAND...): the command's output (standard output and error), run in DIR;
# a non-zero exit code fails the check with FAILURE and that output.
function(run out failure dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    fail("${failure} (exit code ${code}): ${text}${errors}")
  endif()
  set(${out} "${text}${errors}" PARENT_SCOPE)
endfunction()

# objdump(OUT DIR ARGS...): objdump's output, run in DIR.
function(objdump out dir)
  run(text "objdump ${ARGN} in ${dir}" ${dir} ${OBJDUMP} ${ARGN})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# expect_signed(FILE NAME OUT): with CA, FILE carries a signature that verifies against it; OUT
# is then ", signed" for the report, else empty.
function(expect_signed file name out)
  set(${out} "" PARENT_SCOPE)
  if(DEFINED CA)
    run(verdict "the signature of ${name} does not verify against ${CA}" ${WORK} ${OSSLSIGNCODE} verify -CAfile ${CA}
        -in ${file})
    set(${out} ", signed" PARENT_SCOPE)
  endif()
endfunction()

# The binaries and their debug files are unpacked into one tree, as a user who wants the
# symbols would put them: the debug file beside its binary.
set(tree ${WORK}/release)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
foreach(archive ${ZIP} ${SYMBOLS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${tree} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    fail("cannot unpack ${archive}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${SYMBOLS} OUTPUT_VARIABLE listed RESULT_VARIABLE code)
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "(^|/)$")
list(SORT listed)

file(GLOB_RECURSE binaries RELATIVE ${tree} ${tree}/*.dll ${tree}/*.exe)
list(SORT binaries)
if(NOT binaries)
  fail("no binaries in ${ZIP}")
endif()
set(expected_symbols)
foreach(binary ${binaries})
  list(APPEND expected_symbols ${binary}.debug)
endforeach()
if(NOT listed STREQUAL expected_symbols)
  fail("the symbols archive holds [${listed}], expected one debug file per binary: [${expected_symbols}]")
endif()

foreach(binary ${binaries})
  get_filename_component(dir ${tree}/${binary} DIRECTORY)
  get_filename_component(name ${binary} NAME)

  objdump(sections ${dir} -h ${name})
  if(sections MATCHES "\\.debug_[a-z]+")
    fail("${binary} still carries debug information (${CMAKE_MATCH_0})")
  endif()
  if(NOT sections MATCHES "\\.gnu_debuglink")
    fail("${binary} does not name its debug file")
  endif()
  objdump(symbols ${dir} -t ${name})
  if(NOT symbols MATCHES "no symbols")
    fail("${binary} still carries its symbol table")
  endif()

  # objdump follows the link only to a file of that name whose checksum matches.
  objdump(link ${dir} -Wk ${name})
  if(NOT link MATCHES "Found separate debug info file: ${name}\\.debug")
    fail("${binary}'s link does not lead to ${name}.debug in the symbols archive: ${link}")
  endif()

  if(NOT DEFINED sources_of_${name})
    fail("no source folder known for ${binary}: add it to the table above")
  endif()
  objdump(units ${dir} --dwarf=info ${name}.debug)
  string(REGEX REPLACE "([.+])" "\\\\\\1" folder "${sources_of_${name}}")
  if(NOT units MATCHES "DW_AT_name[ \t]*: ${folder}[^ \t\n]+\\.cpp")
    fail("${name}.debug has no debug information of the sources in ${sources_of_${name}}")
  endif()
  expect_signed(${tree}/${binary} ${binary} signed)
  message(STATUS "release check: ok: ${binary} stripped${signed}, its symbols in ${name}.debug")
endforeach()

# The setup and the uninstaller: their manifests (plain text among the resources) ask for an
# elevated administrator, so Windows prompts for one instead of starting them without the rights.
foreach(program SETUP UNINSTALLER)
  if(NOT DEFINED ${program})
    continue()
  endif()
  get_filename_component(name ${${program}} NAME)
  file(STRINGS ${${program}} levels REGEX "requestedExecutionLevel")
  if(NOT levels MATCHES "level=\"requireAdministrator\"")
    fail("${name} does not ask for administrator rights: [${levels}]")
  endif()
  expect_signed(${${program}} ${name} signed)
  message(STATUS "release check: ok: ${name} asks for administrator rights${signed}")
endforeach()
