// Process-wide state of the COM server: the module handle, the server lock count and the count
// of living objects that keep the DLL's code in use.
#ifndef VCAM_SERVER_MODULE_H
#define VCAM_SERVER_MODULE_H

#include <windows.h>

// The DLL's own instance handle, recorded when the DLL is attached to a process.
HMODULE ModuleHandle();

// Changes the server lock count (IClassFactory::LockServer). No lower bound.
void LockModule(bool lock);

// Every factory counts itself as living for its whole lifetime (cameras keep their own count,
// VCamFilter::LiveCount), so that DllCanUnloadNow never lets a host unload the code under a
// living object.
void ModuleObjectCreated();
void ModuleObjectDestroyed();

// RAII form of the two calls above, for a member of a counted object.
class LivingModuleObject {
public:
    LivingModuleObject() { ModuleObjectCreated(); }
    ~LivingModuleObject() { ModuleObjectDestroyed(); }
    LivingModuleObject(const LivingModuleObject&) = delete;
    LivingModuleObject& operator=(const LivingModuleObject&) = delete;
};

#endif
