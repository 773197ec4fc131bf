# Fails unless a DLL exports exactly the names its .def file lists. CMake script mode:
#   cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DDEF=<.def file> -P CheckDllExports.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${DEF} lines)
set(listed)
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND listed ${CMAKE_MATCH_1})
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" table "${dump}")
# The names alone: a list element with an unmatched bracket would not stay one element.
string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] " "" names "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_@]*" exported "${names}")

list(SORT listed)
list(SORT exported)
if(NOT listed STREQUAL exported)
  message(FATAL_ERROR "${DLL} exports\n  ${exported}\nbut ${DEF} lists\n  ${listed}")
endif()
list(LENGTH listed count)
message(STATUS "${DLL}: the ${count} exports of ${DEF}, by their plain names")
