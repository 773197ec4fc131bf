// The module a test loads to see what the base library answers from inside a DLL.
#include <windows.h>

#include "base/module_path.h"

extern "C" __declspec(dllexport) HMODULE ProbeThisModule() { return Base::ThisModule(); }
