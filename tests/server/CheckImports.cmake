# cmake -DOBJDUMP=... -DDLL=... -P CheckImports.cmake
# The DLL must load on every Windows that runs the DirectShow camera: its import table may name
# only DLLs that every edition has. Media Foundation (mfplat.dll), missing from the N editions, is
# imported on first use by the media source alone. wtsapi32.dll (every edition has it) tells the
# media source whose session is at the console.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${dump}")
set(names)
foreach(entry ${entries})
  string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(allowed advapi32.dll gdiplus.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll wtsapi32.dll)
foreach(name ${names})
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${DLL} imports ${name} at load time; allowed: [${allowed}]")
  endif()
endforeach()
message(STATUS "${DLL} imports ${names}")
