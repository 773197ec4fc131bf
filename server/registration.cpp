// RegisterClassKeys, RegisterWithFilterMapper and the exports that drive them:
// DllRegisterServer, DllUnregisterServer and DllInstall.
#include "server/registration.h"

#include <dshow.h>
#include <olectl.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cwchar>
#include <new>
#include <string>

#include "base/com_apartment.h"
#include "base/module_path.h"
#include "base/unique_handle.h"
#include "camera/class_ids.h"
#include "server/module.h"
#ifdef _WIN64
#include "camera/user_class_keys.h"
#endif

using Microsoft::WRL::ComPtr;

namespace {

using Base::UniqueHkey;

bool SetStringValue(HKEY key, const wchar_t* name, const wchar_t* text) {
    const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    if (name == nullptr) {
        return RegSetValueW(key, nullptr, REG_SZ, text, bytes) == ERROR_SUCCESS;
    }
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
}

// The class keys are written under HKEY_LOCAL_MACHINE\Software\Classes, in the registry view of
// this DLL's own bitness, which is where COM looks a class up for a process of that bitness: the
// 64-bit DLL in the 64-bit view, the 32-bit one in the 32-bit view (Wow6432Node on 64-bit
// Windows; a 32-bit Windows has one view and ignores the flag). Not through HKEY_CLASSES_ROOT:
// that view merges the user's own classes over the machine's, and a write through it goes to
// whichever holds the key, so a per-user key made beforehand would receive the registration.
#ifdef _WIN64
constexpr REGSAM kClassesView = KEY_WOW64_64KEY;
#else
constexpr REGSAM kClassesView = KEY_WOW64_32KEY;
#endif
constexpr wchar_t kClassesPath[] = L"Software\\Classes\\CLSID";

bool WriteClassKeys(const wchar_t* classText, const wchar_t* description, const wchar_t* modulePath) {
    const std::wstring keyName = std::wstring(kClassesPath) + L"\\" + classText;
    UniqueHkey classKey;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_WRITE | kClassesView, nullptr,
                        classKey.Receive(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // A key without its values would list a camera that COM cannot load: a failed write fails
    // the registration.
    bool written = SetStringValue(classKey.Get(), nullptr, description);
    UniqueHkey serverKey;
    if (RegCreateKeyExW(classKey.Get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE | kClassesView, nullptr,
                        serverKey.Receive(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    written = SetStringValue(serverKey.Get(), nullptr, modulePath) && written;
    written = SetStringValue(serverKey.Get(), L"ThreadingModel", L"Both") && written;
    return written;
}

// Deletes root\Software\Classes\CLSID\{class} with everything in it, in this DLL's view: true when
// it is gone afterwards, whether or not it was there.
bool DeleteClassKeys(HKEY root, const wchar_t* classText) {
    UniqueHkey classes;
    const LSTATUS opened = RegOpenKeyExW(root, kClassesPath, 0, KEY_READ | KEY_WRITE | DELETE | kClassesView,
                                         classes.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    const LSTATUS deleted = opened == ERROR_SUCCESS ? RegDeleteTreeW(classes.Get(), classText) : opened;
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

// The COM classes the DLL serves and registers; the filter mapper's entry is the filter's alone.
struct RegisteredClass {
    const CLSID* classId;
    const wchar_t* description;
};
const RegisteredClass kRegisteredClasses[] = {
    {&CLSID_VostrelanVirtualCamera, kCameraFriendlyName},
#ifdef _WIN64
    // The Windows 11 Frame Server creates it by this registration (64-bit only, as Windows 11 is).
    {&CLSID_VostrelanMediaSource, L"VostrelanVirtualCamera Media Source"},
#endif
};

// The classes of the users' Windows 11 cameras (camera/user_class_keys.h), in the 64-bit DLL: a
// registration points every listed user's class at this DLL, as it does the media source's own (an
// upgrade registers a new copy of the DLL, and the old one is deleted once unused); a removal
// removes them all, and the list.
bool RegisterUserClasses(bool registering) {
#ifdef _WIN64
    try {
        const std::wstring modulePath = Base::ModuleFileName(ModuleHandle());
        bool done = !modulePath.empty();
        for (const ListedUser& user : ListedUsers()) {
            done = (registering ? WriteUserClass(user.sid, user.account, modulePath) : DeleteUserClass(user.sid)) &&
                   done;
        }
        return registering ? done : DeleteUserList() && done;
    } catch (const std::bad_alloc&) {
        return false;
    }
#else
    (void)registering;
    return true;
#endif
}

bool RegisterAllClassKeys(bool registering) {
    bool done = true;
    for (const RegisteredClass& entry : kRegisteredClasses) {
        done = RegisterClassKeys(*entry.classId, entry.description, registering) && done;
        if (!done && registering) return false;
    }
    return done;
}

}  // namespace

bool RegisterClassKeys(const CLSID& classId, const wchar_t* description, bool registering) {
    // The name is whole or empty, never cut to one that names no file. COM loads the server from
    // the path registered here, and a host without long-path support loads nothing from a path
    // of MAX_PATH units or more: such a name would list a camera that nobody can create.
    std::wstring modulePath;
    try {
        modulePath = Base::ModuleFileName(ModuleHandle());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (modulePath.empty() || modulePath.size() >= MAX_PATH) {
        return false;
    }

    wchar_t classText[40];
    if (StringFromGUID2(classId, classText, 40) == 0) {
        return false;
    }
    // A per-user key of the class (HKEY_CURRENT_USER\Software\Classes\CLSID\{class}) comes before
    // the machine's for that user: left in place, it would load whatever it names into that user's
    // hosts instead of this DLL. It goes in both directions, and a registration that cannot remove
    // it fails. Only the registering user's own can be reached.
    if (!DeleteClassKeys(HKEY_CURRENT_USER, classText)) {
        return false;
    }
    if (!registering) {
        return DeleteClassKeys(HKEY_LOCAL_MACHINE, classText);
    }
    return WriteClassKeys(classText, description, modulePath.c_str());
}

bool RegisterWithFilterMapper(bool registering) {
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(mapper.GetAddressOf())))) {
        return false;
    }
    if (!registering) {
        // The mapper reports an entry that is not there as a missing file: nothing is left.
        const HRESULT removed =
            mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_VostrelanVirtualCamera);
        return SUCCEEDED(removed) || removed == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    // Only NV12 is listed here; the pin offers I420 and YUY2 as well once it runs.
    const REGPINTYPES pinType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NV12};
    REGFILTERPINS pin = {};
    pin.strName = const_cast<LPWSTR>(L"Output");
    pin.bRendered = FALSE;
    pin.bOutput = TRUE;
    pin.bZero = FALSE;
    pin.bMany = FALSE;
    pin.clsConnectsToFilter = &GUID_NULL;
    pin.strConnectsToPin = nullptr;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &pinType;

    REGFILTER2 filter = {};
    filter.dwVersion = 1;
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 1;
    filter.rgPins = &pin;

    ComPtr<IMoniker> moniker;
    const HRESULT hr = mapper->RegisterFilter(CLSID_VostrelanVirtualCamera, kCameraFriendlyName,
                                              moniker.GetAddressOf(), &CLSID_VideoInputDeviceCategory,
                                              nullptr, &filter);
    return SUCCEEDED(hr);
}

extern "C" HRESULT WINAPI DllRegisterServer() {
    // A registration that fails takes back its own classes, and leaves the users' alone: the
    // installer then registers the earlier copy again, which points them back at itself.
    if (!RegisterAllClassKeys(true) || !RegisterUserClasses(true)) {
        RegisterAllClassKeys(false);
        return E_FAIL;
    }
    const Base::ComApartment com;
    if (RegisterWithFilterMapper(true)) {
        return S_OK;
    }
    RegisterWithFilterMapper(false);
    RegisterAllClassKeys(false);
    return E_FAIL;
}

// Both halves are attempted whatever the first gives. Success means the camera is no longer
// registered (also when it never was); a half that could not be removed (no administrator rights,
// a key that denies deletion) leaves the camera listed or loadable, and that is reported. The
// users' cameras' classes go too.
extern "C" HRESULT WINAPI DllUnregisterServer() {
    const Base::ComApartment com;
    const bool mapperEntryGone = RegisterWithFilterMapper(false);
    const bool userClassesGone = RegisterUserClasses(false);
    const bool classKeysGone = RegisterAllClassKeys(false);
    return mapperEntryGone && userClassesGone && classKeysGone ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR /*commandLine*/) {
    return install ? DllRegisterServer() : DllUnregisterServer();
}
