// Registration through the exports of the built DLL, checked in the real (Wine) registry and
// through the system device enumerator, as a capture application would see it.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <dshow.h>
#include <qedit.h>
#include <sddl.h>
#include <wrl/client.h>

#include <algorithm>
#include <cwctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camera/class_ids.h"
#include "tests/support/camera_dll.h"
#include "tests/support/com_apartment.h"
#include "tests/support/pin_lookup.h"
#include "tests/support/sample_grabber.h"
#include "tests/support/sample_recorder.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

const std::wstring kClassKey = L"CLSID\\" + GuidText(CLSID_VostrelanVirtualCamera);
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
// The Media Foundation media source's class, which only the 64-bit DLL serves and registers.
const std::wstring kSourceClassKey = L"CLSID\\" + GuidText(CLSID_VostrelanMediaSource);
const std::wstring kSourceServerKey = kSourceClassKey + L"\\InprocServer32";
#ifdef _WIN64
constexpr bool kServesMediaSource = true;
#else
constexpr bool kServesMediaSource = false;
#endif
// Where the filter mapper keeps the camera's entry in the video input category.
const std::wstring kCategoryEntry = L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" +
                                    GuidText(CLSID_VostrelanVirtualCamera);

// Where COM looks a class up for a process of this test's (and the DLL's) bitness: the machine's
// classes in that registry view, before them the user's own; the other view is the other bitness's.
#ifdef _WIN64
constexpr REGSAM kView = KEY_WOW64_64KEY;
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kView = KEY_WOW64_32KEY;
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

struct ClassesRoot {
    HKEY hive;
    REGSAM view;
};
const ClassesRoot kMachine{HKEY_LOCAL_MACHINE, kView};
const ClassesRoot kUser{HKEY_CURRENT_USER, kView};

std::wstring InClasses(const std::wstring& name) { return L"Software\\Classes\\" + name; }

// Also true for a key whose contents this process may not read.
bool KeyExists(const std::wstring& name, const ClassesRoot& root = kMachine) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root.hive, InClasses(name).c_str(), 0, READ_CONTROL | root.view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The REG_SZ value, or "<missing>".
std::wstring StringValue(const std::wstring& keyName, const wchar_t* valueName, const ClassesRoot& root = kMachine) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root.hive, InClasses(keyName).c_str(), 0, KEY_QUERY_VALUE | root.view, &key) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    wchar_t data[1024];
    DWORD bytes = sizeof(data);
    DWORD type = 0;
    const LSTATUS read = RegGetValueW(key, nullptr, valueName, RRF_RT_ANY, &type, data, &bytes);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? data : L"<missing>";
}

// Writes a REG_SZ value, creating the key.
bool PutStringValue(const std::wstring& keyName, const wchar_t* valueName, const wchar_t* text,
                    const ClassesRoot& root) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root.hive, InClasses(keyName).c_str(), 0, nullptr, 0, KEY_WRITE | root.view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS set = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

void DeleteKey(const std::wstring& name, const ClassesRoot& root) {
    HKEY parent = nullptr;
    const std::wstring path = InClasses(name);
    const std::size_t last = path.rfind(L'\\');
    if (RegOpenKeyExW(root.hive, path.substr(0, last).c_str(), 0, KEY_ALL_ACCESS | root.view, &parent) ==
        ERROR_SUCCESS) {
        RegDeleteTreeW(parent, path.substr(last + 1).c_str());
        RegCloseKey(parent);
    }
}

// Whether this system has a second registry view: every 64-bit Windows; a 32-bit one has one view.
bool HasTwoViews() {
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

// What the system device enumerator tells a capture application about one video input device.
struct ListedDevice {
    std::wstring friendlyName;
    std::wstring classId;
    std::vector<BYTE> filterData;
    ComPtr<IMoniker> moniker;
};

// Reads the filter mapper's binary filter record (the "FilterData" value, format version 2):
// a header of version, merit, pin count and a reserved word; per pin a block tagged "0pi3" with
// flags, instances, media type count, medium count and category offset; per media type a block
// tagged "0ty3" with a reserved word and the offsets of its major and minor type GUIDs.
struct FilterRecord {
    DWORD version = 0, merit = 0, pins = 0;
    DWORD pinFlags = 0, mediaTypes = 0;
    GUID major = GUID_NULL, minor = GUID_NULL;
};

bool ReadFilterRecord(const std::vector<BYTE>& data, FilterRecord* record) {
    auto word = [&](size_t offset, DWORD* value) {
        if (offset + 4 > data.size()) return false;
        memcpy(value, data.data() + offset, 4);
        return true;
    };
    auto guid = [&](size_t offset, GUID* value) {
        if (offset + sizeof(GUID) > data.size()) return false;
        memcpy(value, data.data() + offset, sizeof(GUID));
        return true;
    };
    DWORD majorAt = 0, minorAt = 0;
    return word(0, &record->version) && word(4, &record->merit) && word(8, &record->pins) &&
           data.size() >= 16 + 24 + 16 && memcmp(data.data() + 17, "pi3", 3) == 0 &&
           word(16 + 4, &record->pinFlags) && word(16 + 12, &record->mediaTypes) &&
           memcmp(data.data() + 41, "ty3", 3) == 0 && word(40 + 8, &majorAt) && word(40 + 12, &minorAt) &&
           guid(majorAt, &record->major) && guid(minorAt, &record->minor);
}

std::vector<ListedDevice> ListVideoInputDevices() {
    std::vector<ListedDevice> devices;
    ComPtr<ICreateDevEnum> enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(enumerator.GetAddressOf())))) {
        ADD_FAILURE() << "no system device enumerator";
        return devices;
    }
    ComPtr<IEnumMoniker> monikers;
    // S_FALSE: the category is empty.
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.GetAddressOf(), 0) != S_OK) {
        return devices;
    }
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ListedDevice device;
        device.moniker = moniker;
        ComPtr<IPropertyBag> properties;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(properties.GetAddressOf())))) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(properties->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
                device.friendlyName = value.bstrVal;
            }
            VariantClear(&value);
            if (SUCCEEDED(properties->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR) {
                device.classId = value.bstrVal;
            }
            VariantClear(&value);
            if (SUCCEEDED(properties->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1)) {
                void* bytes = nullptr;
                if (SUCCEEDED(SafeArrayAccessData(value.parray, &bytes))) {
                    const BYTE* first = static_cast<const BYTE*>(bytes);
                    device.filterData.assign(first, first + value.parray->rgsabound[0].cElements);
                    SafeArrayUnaccessData(value.parray);
                }
            }
            VariantClear(&value);
        }
        devices.push_back(device);
    }
    return devices;
}

int CountCameras(const std::vector<ListedDevice>& devices) {
    int count = 0;
    for (const ListedDevice& d : devices) {
        count += d.friendlyName == kCameraFriendlyName ? 1 : 0;
    }
    return count;
}

// Gives a registry key a replacement security descriptor (SDDL) for its lifetime and puts the
// original one back afterwards. The key is created when missing and then deleted again.
class KeySecurityOverride {
public:
    KeySecurityOverride(const std::wstring& keyName, const wchar_t* sddl, const ClassesRoot& root = kMachine)
        : name_(keyName), root_(root) {
        created_ = !KeyExists(name_, root_);
        HKEY key = nullptr;
        if (RegCreateKeyExW(root_.hive, InClasses(name_).c_str(), 0, nullptr, 0, READ_CONTROL | WRITE_DAC | root_.view,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        DWORD bytes = 0;
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &bytes);
        original_.resize(bytes);
        if (bytes == 0 || RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, original_.data(), &bytes) !=
                              ERROR_SUCCESS) {
            original_.clear();
        }
        PSECURITY_DESCRIPTOR replacement = nullptr;
        if (!original_.empty() &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &replacement, nullptr)) {
            applied_ = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, replacement) == ERROR_SUCCESS;
            LocalFree(replacement);
        }
        RegCloseKey(key);
    }
    ~KeySecurityOverride() {
        HKEY key = nullptr;
        if (applied_ &&
            RegOpenKeyExW(root_.hive, InClasses(name_).c_str(), 0, WRITE_DAC | root_.view, &key) == ERROR_SUCCESS) {
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, original_.data());
            RegCloseKey(key);
        }
        if (created_) {
            DeleteKey(name_, root_);
        }
    }
    KeySecurityOverride(const KeySecurityOverride&) = delete;
    KeySecurityOverride& operator=(const KeySecurityOverride&) = delete;

    bool Applied() const { return applied_; }

private:
    std::wstring name_;
    ClassesRoot root_;
    std::vector<BYTE> original_;
    bool created_ = false;
    bool applied_ = false;
};

// Everyone may read the key and change its security back, but neither write nor delete it.
constexpr wchar_t kReadOnly[] = L"D:(A;;KR;;;WD)(A;;WD;;;WD)(A;;RC;;;WD)";
// Everyone may only change the key's security back.
constexpr wchar_t kUnreadable[] = L"D:(A;;WD;;;WD)(A;;RC;;;WD)";

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dll.Complete()) << "the camera DLL or one of its exports is missing";
        ASSERT_TRUE(SUCCEEDED(com.Result()));
        // Whatever an earlier run left behind goes first.
        ASSERT_EQ(dll.UnregisterServer(), S_OK);
    }
    void TearDown() override {
        if (dll.Complete()) {
            dll.UnregisterServer();
        }
    }

    void ExpectRegistered() {
        EXPECT_EQ(StringValue(kClassKey, nullptr), kCameraFriendlyName);
        EXPECT_EQ(StringValue(kServerKey, nullptr), dll.FileName());
        EXPECT_EQ(StringValue(kServerKey, L"ThreadingModel"), L"Both");
        if (kServesMediaSource) {
            EXPECT_EQ(StringValue(kSourceClassKey, nullptr), L"VostrelanVirtualCamera Media Source");
            EXPECT_EQ(StringValue(kSourceServerKey, nullptr), dll.FileName());
            EXPECT_EQ(StringValue(kSourceServerKey, L"ThreadingModel"), L"Both");
        } else {
            EXPECT_FALSE(KeyExists(kSourceClassKey));
        }
        const std::vector<ListedDevice> devices = ListVideoInputDevices();
        ASSERT_EQ(CountCameras(devices), 1);
        for (const ListedDevice& d : devices) {
            if (d.friendlyName == kCameraFriendlyName) {
                EXPECT_EQ(d.classId, GuidText(CLSID_VostrelanVirtualCamera));
                ExpectCameraFilterData(d.filterData);
            }
        }
    }

    // The mapper's record of the camera: merit "do not use", one output pin of video / NV12.
    static void ExpectCameraFilterData(const std::vector<BYTE>& data) {
        FilterRecord record;
        ASSERT_TRUE(ReadFilterRecord(data, &record)) << "FilterData of " << data.size() << " bytes";
        EXPECT_EQ(record.version, 2u);
        EXPECT_EQ(record.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
        EXPECT_EQ(record.pins, 1u);
        EXPECT_EQ(record.pinFlags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
        EXPECT_EQ(record.mediaTypes, 1u);
        EXPECT_TRUE(IsEqualGUID(record.major, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(record.minor, MEDIASUBTYPE_NV12));
    }

    void ExpectUnregistered() {
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_FALSE(KeyExists(kServerKey));
        EXPECT_FALSE(KeyExists(kSourceClassKey));
        EXPECT_FALSE(KeyExists(kClassKey, kUser));
        EXPECT_FALSE(KeyExists(kSourceClassKey, kUser));
        EXPECT_EQ(CountCameras(ListVideoInputDevices()), 0);
    }

    VcamTest::ComApartment com{COINIT_APARTMENTTHREADED};
    CameraDll dll;
};

TEST_F(RegistrationTest, RegisterWritesTheClassKeysAndListsTheCamera) {
    ExpectUnregistered();
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    ExpectRegistered();
}

// The class keys go where COM looks for a process of the DLL's bitness, and only there: the
// machine's classes in that registry view, never the other view, never the user's own.
TEST_F(RegistrationTest, TheClassKeysAreTheMachinesInTheViewOfTheDllsBitness) {
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    EXPECT_EQ(StringValue(kServerKey, nullptr, kMachine), dll.FileName());
    EXPECT_FALSE(KeyExists(kClassKey, kUser));
    if (HasTwoViews()) {
        EXPECT_FALSE(KeyExists(kClassKey, {HKEY_LOCAL_MACHINE, kOtherView})) << "written into the other view";
    }
}

// A per-user key of the camera's class, made before (by an earlier per-user registration or by a
// program of the user's), comes before the machine's for that user on Windows and would load the
// file it names into that user's hosts: registering and unregistering both remove it, for the
// media source's class too. (Wine 8's HKEY_CLASSES_ROOT does not merge the user's classes, so the
// shadowing itself cannot be shown here.)
TEST_F(RegistrationTest, AStalePerUserKeyOfTheClassIsRemoved) {
    std::vector<std::wstring> classes = {kClassKey};
    if (kServesMediaSource) classes.push_back(kSourceClassKey);
    for (bool registering : {true, false}) {
        SCOPED_TRACE(registering ? "registering" : "unregistering");
        for (const std::wstring& key : classes) {
            ASSERT_TRUE(PutStringValue(key + L"\\InprocServer32", nullptr, L"C:\\Users\\Public\\other.dll", kUser));
        }
        ASSERT_EQ(registering ? dll.RegisterServer() : dll.UnregisterServer(), S_OK);
        for (const std::wstring& key : classes) {
            EXPECT_FALSE(KeyExists(key, kUser));
        }
        if (registering) {
            ExpectRegistered();
        } else {
            ExpectUnregistered();
        }
    }
}

// A per-user key that cannot be removed (it may not be read) would keep shadowing the camera for
// that user: the registration fails and leaves nothing of its own behind.
TEST_F(RegistrationTest, APerUserKeyThatCannotBeRemovedFailsTheRegistration) {
    {
        KeySecurityOverride stuck(kServerKey, kUnreadable, kUser);
        ASSERT_TRUE(stuck.Applied());
        EXPECT_EQ(dll.RegisterServer(), E_FAIL);
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_EQ(CountCameras(ListVideoInputDevices()), 0);
        EXPECT_TRUE(FAILED(dll.UnregisterServer())) << "a class left registered for the user counts as registered";
    }
    DeleteKey(kClassKey, kUser);
    EXPECT_EQ(dll.UnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, UnregisterRemovesBothHalves) {
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    EXPECT_EQ(dll.UnregisterServer(), S_OK);
    ExpectUnregistered();
}

TEST_F(RegistrationTest, RegisteringTwiceRewritesTheSameEntries) {
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    ExpectRegistered();
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotThereSucceeds) {
    ExpectUnregistered();
    EXPECT_EQ(dll.UnregisterServer(), S_OK);
    EXPECT_EQ(dll.UnregisterServer(), S_OK);
    ExpectUnregistered();
}

// What an unelevated "regsvr32 /u" meets: keys it is denied. The camera stays registered, and
// unregistering must say so; once the keys may be deleted again it succeeds. (A key that denies
// only deletion would do on Windows; Wine 8 deletes keys whatever their DACL says, but neither
// system deletes a key tree that it may not read. Wine's filter mapper removes its entry even
// then, so the mapper's half cannot be shown failing here.)
TEST_F(RegistrationTest, UnregisteringThatLeavesTheCameraRegisteredFails) {
    const struct {
        const char* name;
        std::wstring key;
    } cases[] = {
        {"the class key is denied", kClassKey},
        {"its server key is denied", kServerKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dll.RegisterServer(), S_OK);
        {
            KeySecurityOverride undeletable(c.key, kUnreadable);
            ASSERT_TRUE(undeletable.Applied());
            const HRESULT unregistered = dll.UnregisterServer();
            EXPECT_TRUE(FAILED(unregistered)) << std::hex << unregistered;
            EXPECT_TRUE(KeyExists(c.key)) << "the key was removed after all";
            EXPECT_EQ(dll.Install(FALSE, nullptr), unregistered);
        }
        EXPECT_EQ(dll.UnregisterServer(), S_OK);
        ExpectUnregistered();
    }
}

TEST_F(RegistrationTest, InstallMirrorsRegisterAndUnregister) {
    for (const wchar_t* commandLine : {static_cast<const wchar_t*>(nullptr), L"", L"/anything at all"}) {
        SCOPED_TRACE(commandLine == nullptr ? "no command line" : "a command line");
        ASSERT_EQ(dll.Install(TRUE, commandLine), S_OK);
        ExpectRegistered();
        ASSERT_EQ(dll.Install(FALSE, commandLine), S_OK);
        ExpectUnregistered();
    }
}

TEST_F(RegistrationTest, ARefusedMapperEntryLeavesNoClassKey) {
    // The filter mapper is made to refuse in two real ways: the camera's entry in the category
    // already exists read-only (Windows reports the failed write; Wine 8 only logs it), and the
    // device moniker class the mapper writes the entry through cannot be loaded (Wine 8 reports
    // that). The class keys written before the mapper was asked must be gone again.
    KeySecurityOverride readOnlyEntry(kCategoryEntry, kReadOnly);
    KeySecurityOverride noDeviceMonikers(L"CLSID\\" + GuidText(CLSID_CDeviceMoniker) + L"\\InprocServer32",
                                         kUnreadable);
    ASSERT_TRUE(readOnlyEntry.Applied());
    ASSERT_TRUE(noDeviceMonikers.Applied());
    EXPECT_EQ(dll.RegisterServer(), E_FAIL);
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(kSourceClassKey));
}

// What the Frame Server does with the registration: create the media source by its class. The
// 32-bit DLL neither registers nor serves it.
TEST_F(RegistrationTest, TheMediaSourceIsCreatedFromItsRegistrationInThe64BitDll) {
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    ComPtr<IUnknown> source;
    const HRESULT created = CoCreateInstance(CLSID_VostrelanMediaSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             reinterpret_cast<void**>(source.GetAddressOf()));
    if (!kServesMediaSource) {
        EXPECT_EQ(created, REGDB_E_CLASSNOTREG);
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(dll.GetClassObject(CLSID_VostrelanMediaSource, IID_IClassFactory,
                                     reinterpret_cast<void**>(factory.GetAddressOf())),
                  E_INVALIDARG);
        return;
    }
    ASSERT_EQ(created, S_OK);
    // The media source interface's identifier, as the SDK declares it.
    const IID mediaSourceEx = {0x3c9b2eb9, 0x86d5, 0x4514, {0xa3, 0x94, 0xf5, 0x66, 0x64, 0xf9, 0xf0, 0xd8}};
    ComPtr<IUnknown> ex;
    EXPECT_EQ(source->QueryInterface(mediaSourceEx, reinterpret_cast<void**>(ex.GetAddressOf())), S_OK);
    ASSERT_EQ(dll.UnregisterServer(), S_OK);
    source.Reset();
    ex.Reset();
    ComPtr<IUnknown> again;
    EXPECT_EQ(CoCreateInstance(CLSID_VostrelanMediaSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(again.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

// The users' Windows 11 cameras: a class each, named by the user's SID (camera/user_class_id.h),
// registered under the machine's classes in the 64-bit view with the server of the media source's
// own class and the SID in UserSid, and listed under HKLM\Software\VostrelanVirtualCamera\Users.
// Written here key by key as that layout has them, so that damaged registrations can be made too.
const std::wstring kUserSid = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const std::wstring kUserClass = L"{B2EFA07A-E6AD-5AE4-85F4-38F19DB82587}";  // the class of kUserSid
const std::wstring kOtherUserSid = L"S-1-5-21-1004336348-1177238915-682003330-1002";
const std::wstring kUsersList = L"Software\\VostrelanVirtualCamera\\Users";
const ClassesRoot kMachine64{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY};

bool PutMachineString(const std::wstring& keyName, const wchar_t* valueName, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS set = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

bool MachineKeyExists(const std::wstring& keyName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A user's class key as an administrator's registration leaves it; a null SID writes no UserSid.
void WriteUserClassKeys(const std::wstring& classText, const wchar_t* sid, const std::wstring& server) {
    const std::wstring key = L"Software\\Classes\\CLSID\\" + classText;
    ASSERT_TRUE(PutMachineString(key, nullptr, L"VostrelanVirtualCamera Media Source for CONTOSO\\ana"));
    if (sid != nullptr) ASSERT_TRUE(PutMachineString(key, L"UserSid", sid));
    ASSERT_TRUE(PutMachineString(key + L"\\InprocServer32", nullptr, server));
    ASSERT_TRUE(PutMachineString(key + L"\\InprocServer32", L"ThreadingModel", L"Both"));
}

HRESULT FactoryOf(CameraDll& dll, const std::wstring& classText, ComPtr<IClassFactory>& factory) {
    CLSID classId;
    if (FAILED(CLSIDFromString(classText.c_str(), &classId))) return E_UNEXPECTED;
    return dll.GetClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
}

// The media source interface's identifier, as the SDK declares it.
const IID kMediaSourceEx = {0x3c9b2eb9, 0x86d5, 0x4514, {0xa3, 0x94, 0xf5, 0x66, 0x64, 0xf9, 0xf0, 0xd8}};

// The factory serves a user's class only as an administrator registered it for this DLL: whoever
// could make it serve a class of their choosing for another user's SID would read that user's
// frames. The 32-bit DLL serves none.
TEST_F(RegistrationTest, AUsersClassIsServedOnlyAsRegisteredForThisDll) {
    std::wstring upperCased = dll.FileName();
    for (wchar_t& c : upperCased) c = towupper(c);
    const struct {
        const char* name;
        bool write;
        const wchar_t* sid;
        std::wstring server;
        bool served;
    } cases[] = {
        {"registered for this DLL", true, kUserSid.c_str(), dll.FileName(), true},
        {"the DLL's name in other letter cases: the same file", true, kUserSid.c_str(), upperCased, true},
        {"not registered", false, nullptr, L"", false},
        {"registered for another DLL", true, kUserSid.c_str(), L"C:\\elsewhere\\VostrelanVirtualCamera.dll", false},
        {"naming a SID whose class is another", true, kOtherUserSid.c_str(), dll.FileName(), false},
        {"naming no SID", true, nullptr, dll.FileName(), false},
        {"naming the SID as the system does not write it", true, L"S-1-5-21-1004336348-1177238915-682003330-01001",
         dll.FileName(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteKey(L"CLSID\\" + kUserClass, kMachine64);
        if (c.write) WriteUserClassKeys(kUserClass, c.sid, c.server);
        ComPtr<IClassFactory> factory;
        const HRESULT found = FactoryOf(dll, kUserClass, factory);
        if (!c.served || !kServesMediaSource) {
            EXPECT_EQ(found, E_INVALIDARG);
            EXPECT_FALSE(factory);
            continue;
        }
        ASSERT_EQ(found, S_OK);
        ComPtr<IUnknown> source;
        ASSERT_EQ(factory->CreateInstance(nullptr, kMediaSourceEx, reinterpret_cast<void**>(source.GetAddressOf())), S_OK);
    }
    DeleteKey(L"CLSID\\" + kUserClass, kMachine64);
}

// What the Frame Server does for a user's camera: COM creates the source from the user's class.
TEST_F(RegistrationTest, COMCreatesAUsersSourceFromItsClassInThe64BitDll) {
    if (!kServesMediaSource) GTEST_SKIP() << "the 32-bit DLL serves no Windows 11 camera";
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    WriteUserClassKeys(kUserClass, kUserSid.c_str(), dll.FileName());
    CLSID classId;
    ASSERT_EQ(CLSIDFromString(kUserClass.c_str(), &classId), S_OK);
    ComPtr<IUnknown> source;
    ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, kMediaSourceEx,
                               reinterpret_cast<void**>(source.GetAddressOf())),
              S_OK);
    source.Reset();
    DeleteKey(L"CLSID\\" + kUserClass, kMachine64);
}

// An upgrade registers a new copy of the DLL and deletes the old one once unused: every listed
// user's class follows the registration; an uninstall removes them and the list.
TEST_F(RegistrationTest, RegisteringPointsTheListedUsersClassesAtThisDllAndUnregisteringRemovesThem) {
    if (!kServesMediaSource) GTEST_SKIP() << "the 32-bit DLL serves no Windows 11 camera";
    ASSERT_TRUE(PutMachineString(kUsersList, kUserSid.c_str(), L"CONTOSO\\ana"));
    WriteUserClassKeys(kUserClass, kUserSid.c_str(), L"C:\\Program Files\\VostrelanVirtualCamera\\x64\\old.dll");

    ASSERT_EQ(dll.RegisterServer(), S_OK);
    const std::wstring key = L"CLSID\\" + kUserClass;
    EXPECT_EQ(StringValue(key + L"\\InprocServer32", nullptr, kMachine64), dll.FileName());
    EXPECT_EQ(StringValue(key + L"\\InprocServer32", L"ThreadingModel", kMachine64), L"Both");
    EXPECT_EQ(StringValue(key, L"UserSid", kMachine64), kUserSid);
    EXPECT_EQ(StringValue(key, nullptr, kMachine64), L"VostrelanVirtualCamera Media Source for CONTOSO\\ana");
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(FactoryOf(dll, kUserClass, factory), S_OK);
    factory.Reset();

    ASSERT_EQ(dll.UnregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(key, kMachine64));
    EXPECT_FALSE(MachineKeyExists(kUsersList));
    EXPECT_FALSE(MachineKeyExists(L"Software\\VostrelanVirtualCamera"));
    EXPECT_EQ(FactoryOf(dll, kUserClass, factory), E_INVALIDARG);
}

// A registration that fails takes back its own classes and leaves the users' to the registration
// of the copy the installer restores.
TEST_F(RegistrationTest, AFailedRegistrationLeavesTheUsersList) {
    if (!kServesMediaSource) GTEST_SKIP() << "the 32-bit DLL serves no Windows 11 camera";
    ASSERT_TRUE(PutMachineString(kUsersList, kUserSid.c_str(), L"CONTOSO\\ana"));
    KeySecurityOverride locked(kClassKey, L"D:(A;;KR;;;WD)(A;;0x0004;;;WD)(A;;SD;;;WD)(A;;WD;;;WD)(A;;RC;;;WD)");
    ASSERT_TRUE(locked.Applied());
    EXPECT_EQ(dll.RegisterServer(), E_FAIL);
    EXPECT_TRUE(MachineKeyExists(kUsersList));
}

TEST_F(RegistrationTest, AClassKeyThatTakesNoValuesFailsTheRegistration) {
    // The class key can be opened and holds subkeys, but takes no values: registering must not
    // report success for a camera that COM could not load, and must leave nothing behind.
    KeySecurityOverride locked(kClassKey, L"D:(A;;KR;;;WD)(A;;0x0004;;;WD)(A;;SD;;;WD)(A;;WD;;;WD)(A;;RC;;;WD)");
    ASSERT_TRUE(locked.Applied());
    EXPECT_EQ(dll.RegisterServer(), E_FAIL);
    EXPECT_FALSE(KeyExists(kServerKey));
    EXPECT_EQ(CountCameras(ListVideoInputDevices()), 0);
}

TEST_F(RegistrationTest, OtherDllMainReasonsKeepTheModuleHandle) {
    // Registration names the file of the recorded module handle: with any other reason, a
    // foreign instance handle must not replace it.
    const HINSTANCE foreign = GetModuleHandleW(nullptr);
    for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{DLL_PROCESS_DETACH}}) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(dll.Main(foreign, reason, nullptr), TRUE);
    }
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    EXPECT_EQ(StringValue(kServerKey, nullptr), dll.FileName());

    // Process attach does record the handle it is given; put the DLL's own back.
    EXPECT_EQ(dll.Main(foreign, DLL_PROCESS_ATTACH, nullptr), TRUE);
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    EXPECT_NE(StringValue(kServerKey, nullptr), dll.FileName());
    EXPECT_EQ(dll.Main(dll.Module(), DLL_PROCESS_ATTACH, nullptr), TRUE);
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    EXPECT_EQ(StringValue(kServerKey, nullptr), dll.FileName());
}

// Registration initialises COM for itself; a caller already in the multithreaded apartment
// keeps its COM afterwards (its own initialisation is not undone by the registration's).
TEST_F(RegistrationTest, ACallerInTheMultithreadedApartmentKeepsItsCom) {
    struct Outcome {
        HRESULT registered = E_UNEXPECTED, unregistered = E_UNEXPECTED, stillInitialised = E_UNEXPECTED;
    } outcome;
    CameraDll* camera = &dll;
    auto body = [&outcome, camera]() {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
            return;
        }
        outcome.registered = camera->RegisterServer();
        outcome.unregistered = camera->UnregisterServer();
        // S_FALSE: COM is still initialised on this thread, as the caller left it.
        outcome.stillInitialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(outcome.stillInitialised)) {
            CoUninitialize();
        }
        CoUninitialize();
    };
    std::thread(body).join();
    EXPECT_EQ(outcome.registered, S_OK);
    EXPECT_EQ(outcome.unregistered, S_OK);
    EXPECT_EQ(outcome.stillInitialised, S_FALSE);
}

TEST_F(RegistrationTest, TheListedMonikerBindsToAWorkingCamera) {
    // Declared first so that it outlives the camera: Stop leaves the camera's worker delivering
    // until the camera is destroyed, and the grabber may call back until then.
    VcamTest::SampleRecorder recorder;
    recorder.keepBytes = 1;
    ASSERT_EQ(dll.RegisterServer(), S_OK);
    ComPtr<IMoniker> moniker;
    for (const ListedDevice& d : ListVideoInputDevices()) {
        if (d.friendlyName == kCameraFriendlyName) moniker = d.moniker;
    }
    ASSERT_TRUE(moniker);
    // What a capture application does: bind the device's moniker to a filter.
    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera.GetAddressOf())),
              S_OK);
    FILTER_INFO info = {};
    ASSERT_EQ(camera->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"VCamFilter");
    if (info.pGraph != nullptr) info.pGraph->Release();

    // And it streams: camera -> Sample Grabber -> Null Renderer in the platform's filter graph.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> grabber, renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(graph.GetAddressOf())),
              S_OK);
    ASSERT_EQ(CoCreateInstance(VcamTest::kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(grabber.GetAddressOf())),
              S_OK);
    ASSERT_EQ(CoCreateInstance(VcamTest::kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(renderer.GetAddressOf())),
              S_OK);
    ComPtr<ISampleGrabber> grabbing;
    ASSERT_EQ(grabber.As(&grabbing), S_OK);
    ASSERT_EQ(grabbing->SetCallback(&recorder, 0), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), L"camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), L"grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(VcamTest::FirstPinOf(camera.Get(), PINDIR_OUTPUT).Get(),
                                   VcamTest::FirstPinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(VcamTest::FirstPinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                   VcamTest::FirstPinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    // No reference clock: samples pass as they come. (Wine 8's system clock can hang in its last
    // Release, waiting for its own advise thread, when a graph with it is torn down under load.)
    ComPtr<IMediaFilter> timing;
    ASSERT_EQ(graph.As(&timing), S_OK);
    ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    const std::vector<VcamTest::RecordedSample> samples = recorder.WaitFor(1, 10000);
    control->Stop();
    ASSERT_FALSE(samples.empty()) << "no sample within 10 s";
    // No producer and no placeholder beside this copy of the DLL: one NV12 frame of grey.
    const std::vector<uint8_t>& first = samples[0].bytes;
    EXPECT_EQ(first.size(), 1920u * 1080u * 3u / 2u);
    EXPECT_EQ(std::count(first.begin(), first.end(), BYTE{127}), static_cast<std::ptrdiff_t>(first.size()));
    EXPECT_EQ(graph->RemoveFilter(camera.Get()), S_OK);
}

// A DLL whose full file name does not fit the 260 units the registration reads it into must not
// register a cut-off name that names no file.
TEST(RegistrationPaths, ADllNameTooLongToReadRegistersNothing) {
    std::wstring directory = L"\\\\?\\" + VcamTest::BesideThisProgram(L"");
    std::vector<std::wstring> folders;
    for (int level = 0; directory.size() < MAX_PATH + 20; ++level) {
        directory += L"a-rather-long-folder-name-for-a-camera-" + std::to_wstring(level) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        folders.push_back(directory);
    }
    struct RemoveFolders {
        std::vector<std::wstring>& folders;
        ~RemoveFolders() {
            for (auto f = folders.rbegin(); f != folders.rend(); ++f) RemoveDirectoryW(f->c_str());
        }
    } removeFolders{folders};
    const std::wstring copy = directory + L"VostrelanVirtualCamera.dll";
    ASSERT_TRUE(CopyFileW(VcamTest::BesideThisProgram(L"VostrelanVirtualCamera.dll").c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryW(copy.c_str());
    if (module == nullptr) {
        DeleteFileW(copy.c_str());
        GTEST_SKIP() << "this system loads no DLL from a path this long (error " << GetLastError() << ")";
    }
    wchar_t name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), DWORD{MAX_PATH}) << "the name fits after all";
    auto registerServer = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), E_FAIL);
    EXPECT_FALSE(KeyExists(kClassKey));
    FreeLibrary(module);
    DeleteFileW(copy.c_str());
}

}  // namespace
