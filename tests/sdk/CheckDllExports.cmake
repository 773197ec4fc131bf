# Fails unless a DLL exports exactly the names its .def file lists. CMake script mode:
#   cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DDEF=<.def file> -P CheckDllExports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DllExports.cmake)

# The names after EXPORTS, one a line; ";" starts a comment.
file(STRINGS ${DEF} lines)
set(listed)
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND listed ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT listed)

vcam_dll_exports(${OBJDUMP} ${DLL} exported)
if(NOT listed STREQUAL exported)
  message(FATAL_ERROR "${DLL} exports\n  ${exported}\nbut ${DEF} lists\n  ${listed}")
endif()
list(LENGTH listed count)
message(STATUS "${DLL}: the ${count} exports of ${DEF}, by their plain names")
