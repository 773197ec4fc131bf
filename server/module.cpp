// The DLL's entry points for COM: DllMain, DllGetClassObject and DllCanUnloadNow.
#include "server/module.h"

#include <objbase.h>

#include <string>

#include "base/live_objects.h"
#include "camera/class_ids.h"
#include "server/vcam_factory.h"
#ifdef _WIN64
#include "base/module_path.h"
#include "camera/user_class_keys.h"
#include "mf/create_media_source.h"
#endif

namespace {
HMODULE g_module = nullptr;
volatile LONG g_serverLocks = 0;

// The classes the DLL serves: the DirectShow camera filter, and in the 64-bit DLL the Media
// Foundation media source that the Windows 11 Frame Server loads (Windows 11 has no 32-bit
// edition, so the 32-bit DLL does not serve it): its own class, and the class of each user's
// camera that is registered.
struct ServedClass {
    const CLSID* classId;
    VCamFactory::Creator create;
};
const ServedClass kServedClasses[] = {
    {&CLSID_VostrelanVirtualCamera, &VCamFactory::CreateCameraFilter},
#ifdef _WIN64
    {&CLSID_VostrelanMediaSource, &CreateMediaSource},
#endif
};
#ifdef _WIN64
// Whether classId is a user's camera's class that this DLL serves (camera/user_class_keys.h): its
// registration names this DLL and a SID whose class it is. The SID's string form goes into user.
// Only an administrator can write the machine's classes, so whoever could name another user's SID
// for a class of their own choosing can already read that user's frames.
bool IsServedUserClass(REFCLSID classId, std::wstring& user) {
    try {
        return FindUserClass(classId, Base::ModuleFileName(g_module), user);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
#endif
}  // namespace

HMODULE ModuleHandle() { return g_module; }

void LockModule(bool lock) {
    if (lock) {
        InterlockedIncrement(&g_serverLocks);
    } else {
        InterlockedDecrement(&g_serverLocks);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // The interface is tested before the class: a foreign interface gives E_NOINTERFACE
    // whatever the class.
    if (!IsEqualGUID(interfaceId, IID_IClassFactory) && !IsEqualGUID(interfaceId, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    const ServedClass* served = nullptr;
    for (const ServedClass& entry : kServedClasses) {
        if (IsEqualGUID(classId, *entry.classId)) served = &entry;
    }
    std::wstring user;
#ifdef _WIN64
    // Each user's Windows 11 camera has a class of its own, which tells the source whose feed to show.
    const ServedClass userClass{&classId, &CreateMediaSource};
    if (served == nullptr && IsServedUserClass(classId, user)) served = &userClass;
#endif
    if (served == nullptr) {
        return E_INVALIDARG;
    }
    VCamFactory* factory = VCamFactory::Create(served->create, user);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = static_cast<IClassFactory*>(factory);
    return S_OK;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    // A host that unloads on S_OK while a factory or a camera lives would pull the code from
    // under it (a camera's worker thread runs this DLL's code), so living objects hold the DLL
    // just as server locks do. A negative lock count (more unlocks than locks) also holds it.
    const LONG locks = InterlockedCompareExchange(&g_serverLocks, 0, 0);
    return (locks == 0 && Base::LiveObjectCount() == 0) ? S_OK : S_FALSE;
}
