# Shared part of the two mingw-w64 toolchain files; VCAM_MINGW_PREFIX names the target triple.
set(CMAKE_C_COMPILER   ${VCAM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VCAM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${VCAM_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VCAM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A DLL or exe must run with nothing beside it: libgcc, libstdc++ and winpthread go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
