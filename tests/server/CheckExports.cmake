# cmake -DOBJDUMP=... -DDLL=... -P CheckExports.cmake
# The DLL must export exactly the six COM server entry points, by their plain names: no stdcall
# decoration (_Name@N) may reach the export table, or hosts would not find them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DllExports.cmake)
vcam_dll_exports(${OBJDUMP} ${DLL} names)
set(expected DllCanUnloadNow DllGetClassObject DllInstall DllMain DllRegisterServer DllUnregisterServer)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports [${names}], expected exactly [${expected}]")
endif()
message(STATUS "${DLL} exports ${names}")
