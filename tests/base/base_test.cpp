// The Windows base library on the real platform: each owner closes a real resource exactly once,
// the apartment scope undoes only what it did, the reference count holds across threads, the
// module's path is whole (also past MAX_PATH) and GDI+ decodes a real picture.
#include <windows.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

#include "base/com_apartment.h"
#include "base/gdiplus_session.h"
#include "base/live_objects.h"
#include "base/module_path.h"
#include "base/ref_counted.h"
#include "base/unique_handle.h"

namespace {

using Microsoft::WRL::ComPtr;

bool IsOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

Base::UniqueHandle NewEvent() { return Base::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// ---- Owners of handles, views and keys

TEST(UniqueHandle, ClosesTheHandleItOwnsExactlyOnce) {
    HANDLE raw = nullptr;
    {
        Base::UniqueHandle event = NewEvent();
        ASSERT_TRUE(event);
        raw = event.Get();
        EXPECT_TRUE(IsOpenHandle(raw));
        Base::UniqueHandle moved(std::move(event));  // the handle moves; the source owns nothing
        EXPECT_FALSE(event);
        EXPECT_EQ(moved.Get(), raw);
        EXPECT_TRUE(IsOpenHandle(raw));
    }
    EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(UniqueHandle, ResetClosesTheOldHandleAndReleaseGivesItUp) {
    Base::UniqueHandle owner = NewEvent();
    const HANDLE first = owner.Get();
    owner.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(IsOpenHandle(first));
    const HANDLE second = owner.Release();
    EXPECT_FALSE(owner);
    owner.Reset();  // owns nothing: closes nothing
    EXPECT_TRUE(IsOpenHandle(second));
    CloseHandle(second);
}

TEST(UniqueHandle, ReceiveClosesWhatItHeldBefore) {
    // A named object exists while a handle to it is open: its name tells that the handle closed
    // (a handle value alone could be handed out again at once).
    const std::wstring name = L"vcam_base_test_receive_" + std::to_wstring(GetCurrentProcessId());
    Base::UniqueHandle owner(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(owner);
    HANDLE* slot = owner.Receive();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), slot, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(owner);  // what the function wrote through the pointer is owned
}

TEST(UniqueHandle, TheSystemsTwoFailureValuesOwnNothing) {
    // CreateFile fails with INVALID_HANDLE_VALUE, CreateEvent with null: both are "no handle".
    const Base::UniqueHandle missing(CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Get(), nullptr);
    Base::UniqueHandle event;
    event.Reset(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(event);
}

TEST(UniqueMapView, UnmapsTheViewOfARealMapping) {
    const Base::UniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, nullptr));
    ASSERT_TRUE(mapping);
    void* address = nullptr;
    {
        const Base::UniqueMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view);
        address = view.Get();
        static_cast<volatile char*>(address)[0] = 1;
        MEMORY_BASIC_INFORMATION region = {};
        ASSERT_EQ(VirtualQuery(address, &region, sizeof region), sizeof region);
        EXPECT_EQ(region.State, DWORD(MEM_COMMIT));
    }
    MEMORY_BASIC_INFORMATION region = {};
    ASSERT_EQ(VirtualQuery(address, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.State, DWORD(MEM_FREE));
}

// A key of this run's own under HKEY_CURRENT_USER, deleted with everything below it at the end.
class RegistryKey : public ::testing::Test {
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
    const std::wstring path_ = L"Software\\VostrelanVirtualCameraBaseTest" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(RegistryKey, ReceivesAKeyAndClosesIt) {
    HKEY raw = nullptr;
    {
        Base::UniqueHkey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_TRUE(key);
        raw = key.Get();
        const DWORD value = 42;
        EXPECT_EQ(RegSetValueExW(raw, L"Answer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    // What was written through the owner stays in the registry.
    DWORD value = 0, bytes = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, path_.c_str(), L"Answer", RRF_RT_REG_DWORD, nullptr, &value, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
}

// ---- COM apartment scope

// Runs the body on a thread of its own, which starts outside any apartment.
template <class Body>
void OnNewThread(Body body) {
    std::thread(body).join();
}

TEST(ComApartment, EntersAndLeavesTheApartment) {
    OnNewThread([] {
        {
            const Base::ComApartment apartment;
            EXPECT_EQ(apartment.Result(), S_OK);
            EXPECT_TRUE(apartment.Entered());
            const Base::ComApartment again;  // the same apartment once more: counted, undone too
            EXPECT_EQ(again.Result(), S_FALSE);
            ComPtr<IUnknown> object;  // COM works inside the scope
            EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&object)),
                      S_OK);
        }
        // Both scopes were undone: the thread is outside any apartment and may choose another.
        const Base::ComApartment multithreaded(COINIT_MULTITHREADED);
        EXPECT_EQ(multithreaded.Result(), S_OK);
    });
}

TEST(ComApartment, LeavesAThreadInAnotherApartmentAsItWas) {
    OnNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            const Base::ComApartment multithreaded(COINIT_MULTITHREADED);
            EXPECT_EQ(multithreaded.Result(), RPC_E_CHANGED_MODE);
            EXPECT_FALSE(multithreaded.Entered());
        }
        // The thread's own initialisation is still in force: entering it again is only counted.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

// ---- Reference counting and the module's living objects

// An object with two interfaces and one count, which says when it is destroyed.
class Counted final : public Base::RefCounted<IPersist, IClassFactory> {
public:
    explicit Counted(LONG* destroyed) : destroyed_(destroyed) {}
    ~Counted() override { InterlockedIncrement(destroyed_); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPersist)) {
            *object = static_cast<IPersist*>(this);
        } else if (IsEqualGUID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    bool TryAddRefForTest() { return TryAddRef(); }

private:
    LONG* destroyed_;
    Base::LiveObject living_;
};

TEST(RefCounted, StartsAtZeroTheCreatorTakesTheFirstReference) {
    LONG destroyed = 0;
    Counted* object = new Counted(&destroyed);
    EXPECT_FALSE(object->TryAddRefForTest());  // no reference yet: nobody may resurrect it
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_TRUE(object->TryAddRefForTest());
    EXPECT_EQ(object->Release(), 1u);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&factory)), S_OK);  // another face, the same count
    EXPECT_EQ(factory->AddRef(), 3u);
    EXPECT_EQ(factory->Release(), 2u);
    factory.Reset();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, ManyThreadsCountingDestroyTheObjectExactlyOnce) {
    LONG destroyed = 0;
    ComPtr<IPersist> object(new Counted(&destroyed));  // ComPtr's constructor takes the first reference
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        IPersist* copy = object.Get();
        copy->AddRef();  // each thread owns a reference and drops it last
        threads.emplace_back([copy] {
            for (int i = 0; i < 20000; ++i) {
                copy->AddRef();
                copy->Release();
            }
            copy->Release();
        });
    }
    object.Reset();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(destroyed, 1);
}

TEST(LiveObjects, CountEveryLivingObjectOfTheModule) {
    const LONG before = Base::LiveObjectCount();
    LONG destroyed = 0;
    {
        ComPtr<IPersist> first(new Counted(&destroyed));
        const Base::LiveObject plain;
        EXPECT_EQ(Base::LiveObjectCount(), before + 2);
    }
    EXPECT_EQ(Base::LiveObjectCount(), before);
    EXPECT_EQ(destroyed, 1);
}

// ---- The module's path

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

TEST(ModulePath, IsThePathTheSystemGivesWithoutTheFileName) {
    // Linked into this program, the library's code is the program's.
    EXPECT_EQ(Base::ThisModule(), GetModuleHandleW(nullptr));
    const std::wstring program = Base::ModuleFileName(nullptr);
    EXPECT_EQ(Base::ModuleFileName(Base::ThisModule()), program);
    ASSERT_GT(program.size(), 8u);
    EXPECT_TRUE(SamePath(program.substr(program.size() - 13), L"base_test.exe")) << program.size();
    const std::wstring folder = Base::ModuleFolder(nullptr);
    EXPECT_EQ(folder + L"\\base_test.exe", program);
    EXPECT_NE(folder.back(), L'\\');
    EXPECT_TRUE(SamePath(Base::ModuleFolder(GetModuleHandleW(L"kernel32.dll")), SystemFolder()));
}

TEST(ModulePath, AModuleThatIsNotLoadedHasNone) {
    HMODULE module = LoadLibraryW(L"base_probe.dll");
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);  // its handle no longer names a module
    EXPECT_TRUE(Base::ModuleFileName(module).empty());
    EXPECT_TRUE(Base::ModuleFolder(module).empty());
}

// A copy of the probe DLL in a folder whose path is far longer than MAX_PATH, removed at the end.
class LongPathModule : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        ASSERT_GT(length, 0u);
        root_ = L"\\\\?\\" + std::wstring(temp, length) + L"vcam_base_test_" + std::to_wstring(GetCurrentProcessId());
        std::wstring folder = root_;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        folders_.push_back(folder);
        for (int level = 0; level < 6; ++level) {
            folder += L"\\" + std::wstring(60, wchar_t(L'a' + level));
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
            folders_.push_back(folder);
        }
        dll_ = folder + L"\\base_probe.dll";
        ASSERT_TRUE(CopyFileW((Base::ModuleFolder(nullptr) + L"\\base_probe.dll").c_str(), dll_.c_str(), FALSE));
        folder_ = folder.substr(4);  // as the system reports it, without the prefix
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        DeleteFileW(dll_.c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    }

    std::wstring root_, dll_, folder_;
    std::vector<std::wstring> folders_;
    HMODULE module_ = nullptr;
};

TEST_F(LongPathModule, IsGivenWholeAndFromInsideTheDll) {
    ASSERT_GT(folder_.size(), std::size_t(MAX_PATH) + 100);
    module_ = LoadLibraryW(dll_.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    const auto probe = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module_, "ProbeThisModule"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), module_);  // the DLL's copy of the library names the DLL, not the program
    const std::wstring path = Base::ModuleFileName(module_);
    EXPECT_GT(path.size(), std::size_t(MAX_PATH));
    EXPECT_TRUE(SamePath(Base::ModuleFolder(module_), folder_)) << path.size();
}

// ---- GDI+

TEST(Gdiplus, DecodesTheRealPictureInASessionAndRefusesWhatIsNoPicture) {
    for (int round = 0; round < 2; ++round) {  // a session ends whole: a second one starts again
        SCOPED_TRACE(round);
        const Base::GdiplusSession session;
        ASSERT_TRUE(session.Started());
        Base::GdiplusBitmap picture;
        ASSERT_TRUE(picture.Decode((Base::ModuleFolder(nullptr) + L"\\" + VCAM_PLACEHOLDER_NAME).c_str()));
        UINT width = 0, height = 0;
        EXPECT_EQ(Gdiplus::DllExports::GdipGetImageWidth(picture.Get(), &width), Gdiplus::Ok);
        EXPECT_EQ(Gdiplus::DllExports::GdipGetImageHeight(picture.Get(), &height), Gdiplus::Ok);
        EXPECT_GT(width, 0u);
        EXPECT_GT(height, 0u);

        // A file that is not a picture (this program) decodes to nothing, and the owner holds nothing.
        EXPECT_FALSE(picture.Decode(Base::ModuleFileName(nullptr).c_str()));
        EXPECT_EQ(picture.Get(), nullptr);

        Base::GdiplusBitmap made;
        ASSERT_EQ(Gdiplus::DllExports::GdipCreateBitmapFromScan0(4, 2, 0, PixelFormat24bppRGB, nullptr, made.Receive()),
                  Gdiplus::Ok);
        EXPECT_EQ(Gdiplus::DllExports::GdipGetImageWidth(made.Get(), &width), Gdiplus::Ok);
        EXPECT_EQ(width, 4u);
    }
}

}  // namespace
