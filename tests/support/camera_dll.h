// Loads the camera DLL that the build copies beside the test program (or the one at a given path)
// and resolves its exports by name, the way COM and registration tools find them.
#ifndef VCAM_TESTS_SUPPORT_CAMERA_DLL_H
#define VCAM_TESTS_SUPPORT_CAMERA_DLL_H

#include <windows.h>
#include <objbase.h>

#include <string>
#include <utility>

#include "tests/support/child_process.h"

class CameraDll {
public:
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using NoArgumentFn = HRESULT(WINAPI*)();
    using InstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);
    using MainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

    CameraDll() : CameraDll(VcamTest::BesideThisProgram(L"VostrelanVirtualCamera.dll")) {}
    explicit CameraDll(std::wstring path) : path_(std::move(path)) {
        module_ = LoadLibraryW(path_.c_str());
        if (module_ == nullptr) {
            return;
        }
        GetClassObject = Resolve<GetClassObjectFn>("DllGetClassObject");
        CanUnloadNow = Resolve<NoArgumentFn>("DllCanUnloadNow");
        RegisterServer = Resolve<NoArgumentFn>("DllRegisterServer");
        UnregisterServer = Resolve<NoArgumentFn>("DllUnregisterServer");
        Install = Resolve<InstallFn>("DllInstall");
        Main = Resolve<MainFn>("DllMain");
    }
    ~CameraDll() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    CameraDll(const CameraDll&) = delete;
    CameraDll& operator=(const CameraDll&) = delete;

    bool Complete() const {
        return module_ != nullptr && GetClassObject && CanUnloadNow && RegisterServer && UnregisterServer &&
               Install && Main;
    }
    HMODULE Module() const { return module_; }
    // The DLL's full file name as the loader knows it.
    std::wstring FileName() const {
        wchar_t name[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module_, name, MAX_PATH);
        return std::wstring(name, length);
    }

    GetClassObjectFn GetClassObject = nullptr;
    NoArgumentFn CanUnloadNow = nullptr;
    NoArgumentFn RegisterServer = nullptr;
    NoArgumentFn UnregisterServer = nullptr;
    InstallFn Install = nullptr;
    MainFn Main = nullptr;

private:
    template <typename Fn>
    Fn Resolve(const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    std::wstring path_;
    HMODULE module_ = nullptr;
};

#endif
