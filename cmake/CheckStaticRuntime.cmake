# cmake -DOBJDUMP=... -DBINARY=... -P CheckStaticRuntime.cmake
# Fails when a Windows binary imports a toolchain runtime DLL instead of carrying it statically.
execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${BINARY}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line ${imports})
  string(TOLOWER "${line}" lower)
  if(lower MATCHES "libstdc|libgcc|winpthread|libssp")
    message(FATAL_ERROR "${BINARY} needs a runtime DLL beside it: ${line}")
  endif()
endforeach()
message(STATUS "${BINARY}: ${imports}")
