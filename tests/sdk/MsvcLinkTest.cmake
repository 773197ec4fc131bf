# Builds tests/sdk/msvc_consumer.c as an MSVC toolchain would, against vcam_feed.lib alone, and
# runs it. CMake script mode, from tests/sdk/CMakeLists.txt:
#   -DCLANG -DLLD_LINK -DSOURCE -DINCLUDE -DIMPORT_LIB -DDLL -DWORK -DBITS=32|64 -DRUN=<emulator, "|" between words>
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "|" ";" run "${RUN}")

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VcamScriptStep.cmake)

if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine x64)
  set(convention)
else()
  # stdcall by default, as MSVC's /Gz: only the header's __cdecl keeps the calls right.
  set(target i686-pc-windows-msvc)
  set(machine x86)
  set(convention -mrtd)
endif()
set(object ${WORK}/msvc_consumer.obj)
set(program ${WORK}/msvc_consumer.exe)
vcam_step("compiling for ${target}" ${CLANG} --target=${target} -ffreestanding -fno-builtin -fno-stack-protector -O1
     ${convention} -Wall -Werror -I${INCLUDE} -c ${SOURCE} -o ${object})
vcam_step("linking with lld-link" ${LLD_LINK} -nologo -nodefaultlib -entry:consumer_main -subsystem:console
     -machine:${machine} -out:${program} ${object} ${IMPORT_LIB})
file(COPY ${DLL} DESTINATION ${WORK})
execute_process(COMMAND ${run} ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the MSVC-linked consumer failed its check ${rc} (see tests/sdk/msvc_consumer.c):\n${out}")
endif()
message(STATUS "an MSVC-style build against vcam_feed.lib ran every call through vcam_feed.dll")
