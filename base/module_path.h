// The module's file and folder, with one policy for long paths: the buffer grows until the whole
// name fits (up to the 32767 units a Windows path can have), and a name that cannot be had whole
// gives an empty string, never a cut one that would name another file.
#ifndef VCAM_BASE_MODULE_PATH_H
#define VCAM_BASE_MODULE_PATH_H

#include <windows.h>

#include <string>

namespace Base {

// The module that holds this code: the DLL it is linked into, or the program. Its reference count
// is not changed.
HMODULE ThisModule();

// The full path of the module's file (null: the program's), or empty. Throws std::bad_alloc.
std::wstring ModuleFileName(HMODULE module);

// The folder of the module's file without a trailing backslash, or empty. Throws std::bad_alloc.
std::wstring ModuleFolder(HMODULE module);

}  // namespace Base

#endif
