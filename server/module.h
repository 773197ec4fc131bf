// Process-wide state of the COM server: the module handle and the server lock count. The living
// objects that keep the DLL's code in use (factories, cameras) count in Base::LiveObjectCount.
#ifndef VCAM_SERVER_MODULE_H
#define VCAM_SERVER_MODULE_H

#include <windows.h>

// The DLL's own instance handle, recorded when the DLL is attached to a process.
HMODULE ModuleHandle();

// Changes the server lock count (IClassFactory::LockServer). No lower bound.
void LockModule(bool lock);

#endif
