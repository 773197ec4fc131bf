#include "tools/camera/camera_actions.h"

#include <windows.h>

#include <mfapi.h>
#include <mfidl.h>
#include <objbase.h>
#include <sddl.h>
#include <wtsapi32.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/module_path.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
#include "camera/class_ids.h"
#include "camera/user_class_keys.h"
#include "tools/camera/tool_messages.h"
#include "tools/camera/virtual_camera_api.h"

namespace {

using Microsoft::WRL::ComPtr;

using ToolMessages::Fail;
using ToolMessages::Say;

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string Narrow(const std::wstring& text) { return Base::Utf8(text); }

// The build number as the system has it: GetVersionEx answers what the program's manifest claims.
std::uint32_t WindowsBuild() {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) return 0;
    return version.dwBuildNumber;
}

struct VirtualCameraCalls {
    PFN_MFCreateVirtualCamera create = nullptr;
};

// Looks for the calls; only on Windows 11, where mfsensorgroup.dll has them. The DLL comes from
// System32 alone: the command runs as administrator, and a DLL of that name beside it or in the
// current folder must never be loaded.
Availability FindCalls(VirtualCameraCalls& calls, std::uint32_t& build) {
    build = WindowsBuild();
    if (build < kFirstVirtualCameraBuild) return DecideAvailability(build, false, false, false);
    HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return DecideAvailability(build, false, false, false);
    calls.create = reinterpret_cast<PFN_MFCreateVirtualCamera>(
        reinterpret_cast<void*>(GetProcAddress(library, "MFCreateVirtualCamera")));
    const auto supported = reinterpret_cast<PFN_MFIsVirtualCameraTypeSupported>(
        reinterpret_cast<void*>(GetProcAddress(library, "MFIsVirtualCameraTypeSupported")));
    // Only a plain "not supported" counts; a failing question leaves the answer to the creation.
    BOOL typeSupported = TRUE;
    if (supported != nullptr && FAILED(supported(MFVirtualCameraType_SoftwareCameraSource, &typeSupported))) {
        typeSupported = TRUE;
    }
    return DecideAvailability(build, true, calls.create != nullptr, typeSupported != FALSE);
}

// The virtual camera calls, when this Windows has them; otherwise says why, with failure the
// command's exit code.
bool FindCameraCalls(VirtualCameraCalls& calls, int& failure) {
    std::uint32_t build = 0;
    const Availability availability = FindCalls(calls, build);
    if (availability == Availability::Available) return true;
    failure = Fail(kCameraUnavailable, AvailabilityMessage(availability, build));
    return false;
}

int NeedsAdministrator() {
    return Fail(kCameraDenied, "needs administrator rights: run it from a Command Prompt opened with \"Run as "
                               "administrator\".");
}

// COM and the Media Foundation calls the command makes besides the virtual camera's, loaded from
// System32 once the camera is known to be available: Windows editions without Media Foundation
// (the N editions without their Media Feature Pack) still start the command and hear why not.
class MediaFoundation {
public:
    MediaFoundation() {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        HMODULE platform = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        HMODULE core = LoadLibraryExW(L"mf.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        startup_ = Find<StartupCall>(platform, "MFStartup");
        shutdown_ = Find<ShutdownCall>(platform, "MFShutdown");
        createAttributes_ = Find<CreateAttributesCall>(platform, "MFCreateAttributes");
        enumDeviceSources_ = Find<EnumDeviceSourcesCall>(core, "MFEnumDeviceSources");
        if (Unconfirmed::kStartMediaFoundationFirst && startup_ != nullptr && shutdown_ != nullptr) {
            started_ = SUCCEEDED(startup_(MF_VERSION, MFSTARTUP_NOSOCKET));
        }
    }
    ~MediaFoundation() {
        if (started_) shutdown_();
        if (com_) CoUninitialize();
    }
    MediaFoundation(const MediaFoundation&) = delete;
    MediaFoundation& operator=(const MediaFoundation&) = delete;

    HRESULT CreateAttributes(IMFAttributes** attributes, UINT32 size) const {
        return createAttributes_ != nullptr ? createAttributes_(attributes, size) : E_NOTIMPL;
    }
    HRESULT EnumDeviceSources(IMFAttributes* query, IMFActivate*** devices, UINT32* count) const {
        return enumDeviceSources_ != nullptr ? enumDeviceSources_(query, devices, count) : E_NOTIMPL;
    }

private:
    using StartupCall = HRESULT(WINAPI*)(ULONG, DWORD);
    using ShutdownCall = HRESULT(WINAPI*)();
    using CreateAttributesCall = HRESULT(WINAPI*)(IMFAttributes**, UINT32);
    using EnumDeviceSourcesCall = HRESULT(WINAPI*)(IMFAttributes*, IMFActivate***, UINT32*);

    template <typename Call>
    static Call Find(HMODULE module, const char* name) {
        return module != nullptr ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                                 : nullptr;
    }

    bool com_ = false;
    bool started_ = false;
    StartupCall startup_ = nullptr;
    ShutdownCall shutdown_ = nullptr;
    CreateAttributesCall createAttributes_ = nullptr;
    EnumDeviceSourcesCall enumDeviceSources_ = nullptr;
};

// The virtual camera calls and Media Foundation, started once this Windows is known to have them;
// otherwise the exit code that says why not.
class Cameras {
public:
    Cameras() : available_(FindCameraCalls(calls_, failure_)) {
        if (available_) mediaFoundation_.emplace();
    }
    bool Available() const { return available_; }
    int Failure() const { return failure_; }
    const VirtualCameraCalls& Calls() const { return calls_; }
    const MediaFoundation& Mf() const { return *mediaFoundation_; }

private:
    VirtualCameraCalls calls_;
    int failure_ = kCameraUnavailable;
    bool available_;
    std::optional<MediaFoundation> mediaFoundation_;
};

// The exit code for a failed virtual camera call.
int CallFailed(const char* call, HRESULT hr) {
    if (hr == E_ACCESSDENIED) {
        return Fail(kCameraDenied, std::string(call) + " was refused (" + Hex(hr) +
                                       "): check that Settings > Privacy & security > Camera lets apps use the "
                                       "camera.");
    }
    return Fail(kCameraFailure, std::string(call) + " failed with " + Hex(hr) + ".");
}

// A camera as --install or an earlier version created it: the same parameters name the same camera.
// Each user's is that user's alone, by the user's class; earlier versions made one for all users,
// by the media source's own class.
HRESULT OpenCamera(const VirtualCameraCalls& calls, MFVirtualCameraAccess access, const std::wstring& classText,
                   ComPtr<IMFVirtualCamera>& camera) {
    return calls.create(MFVirtualCameraType_SoftwareCameraSource, MFVirtualCameraLifetime_System, access,
                        kVirtualCameraName, classText.c_str(), nullptr, 0, camera.GetAddressOf());
}

// The listed cameras whose name is ours ("name | symbolic link" each), as this user sees them.
std::vector<std::string> ListedCameras(const MediaFoundation& mf) {
    std::vector<std::string> found;
    ComPtr<IMFAttributes> query;
    if (FAILED(mf.CreateAttributes(query.GetAddressOf(), 1)) ||
        FAILED(query->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID))) {
        return found;
    }
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    if (FAILED(mf.EnumDeviceSources(query.Get(), &devices, &count))) return found;
    const std::wstring ours = kVirtualCameraName;
    for (UINT32 i = 0; i < count; ++i) {
        wchar_t* name = nullptr;
        UINT32 length = 0;
        if (SUCCEEDED(devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length))) {
            const std::wstring listed = name;
            const bool match = Unconfirmed::kNameMayHaveASuffix ? listed.compare(0, ours.size(), ours) == 0
                                                                  : listed == ours;
            if (match) {
                wchar_t* link = nullptr;
                std::string line = Narrow(name);
                if (SUCCEEDED(devices[i]->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                                                             &link, &length))) {
                    line += " | " + Narrow(link);
                    CoTaskMemFree(link);
                }
                found.push_back(line);
            }
            CoTaskMemFree(name);
        }
        devices[i]->Release();
    }
    CoTaskMemFree(devices);
    return found;
}

// ---- accounts ----------------------------------------------------------------------------------

// The string form of the SID this process runs as; empty when the token cannot be read.
std::wstring ProcessUserSid() {
    Base::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
    alignas(void*) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD bytes = 0;
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &bytes) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return {};
    const Base::UniqueLocalMemory freeText(text);
    return text;
}

// "DOMAIN\user" for a SID's string form; the SID itself when the system knows no name for it.
std::wstring AccountOf(const std::wstring& sidText) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return sidText;
    const Base::UniqueLocalMemory freeSid(sid);
    wchar_t name[256], domain[256];
    DWORD nameChars = 256, domainChars = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameChars, domain, &domainChars, &use)) return sidText;
    return domainChars != 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

// The user account a name names ("DOMAIN\user", "user", or a SID's string form, for an account
// that no longer exists): its SID's string form and its name. False for no user account.
bool FindAccount(const std::wstring& name, std::wstring& sidText, std::wstring& account) {
    if (name.compare(0, 4, L"S-1-") == 0) {
        sidText = CanonicalSidText(name);
        account = AccountOf(sidText);
        return !sidText.empty();
    }
    alignas(void*) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidBytes = sizeof sid;
    wchar_t domain[256];
    DWORD domainChars = 256;
    SID_NAME_USE use;
    wchar_t* text = nullptr;
    if (!LookupAccountNameW(nullptr, name.c_str(), sid, &sidBytes, domain, &domainChars, &use) || use != SidTypeUser ||
        !ConvertSidToStringSidW(sid, &text))
        return false;
    const Base::UniqueLocalMemory freeText(text);
    sidText = text;
    account = AccountOf(sidText);
    return true;
}

// The account logged on at the console ("DOMAIN\user"), or empty.
std::wstring ConsoleUser() {
    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) return {};
    const auto text = [&](WTS_INFO_CLASS what) {
        wchar_t* value = nullptr;
        DWORD bytes = 0;
        std::wstring copy;
        if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &value, &bytes) && value != nullptr) {
            copy = value;
            WTSFreeMemory(value);
        }
        return copy;
    };
    const std::wstring user = text(WTSUserName);
    if (user.empty()) return {};
    const std::wstring domain = text(WTSDomainName);
    return domain.empty() ? user : domain + L"\\" + user;
}

// ---- registrations -------------------------------------------------------------------------------

bool FileExists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The DLL the machine's registration of the media source names, when that file exists; empty
// otherwise. regsvr32 of the 64-bit DLL writes it (the installers run it before this command).
std::wstring RegisteredSource() {
    const std::wstring server = RegisteredServer(kMediaSourceClassIdText);
    return FileExists(server) ? server : std::wstring();
}

int SourceMissing() {
    return Fail(kCameraClassMissing, "the camera's class " + Narrow(kMediaSourceClassIdText) +
                                         " is not registered for this computer: register the 64-bit "
                                         "VostrelanVirtualCamera DLL first (the setup and install.cmd do).");
}

// The class of that user's camera, when it is registered for the user with a server that exists;
// empty otherwise.
std::wstring RegisteredClassOf(const std::wstring& sidText) {
    const std::wstring classText = UserClassText(sidText);
    Uuid id;
    if (classText.empty() || !UserSourceClassId(sidText, id)) return {};
    const std::wstring server = RegisteredServer(classText);
    std::wstring found;
    return FileExists(server) && FindUserClass(GuidOf(id), server, found) && found == sidText ? classText
                                                                                             : std::wstring();
}

// The per-machine sign-in entry: every user's sign-in runs vcam-camera-logon.exe (RunAtSignIn),
// which makes or removes that user's camera. A Run value, not a service: the camera must be made
// by the user it is for, unelevated.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"VostrelanVirtualCamera";
constexpr wchar_t kSignInProgram[] = L"vcam-camera-logon.exe";

// Points the entry at the sign-in program beside this one (in Program Files, where the installers
// put both): its full name in program, and true once written.
bool WriteSignInEntry(std::wstring& program) {
    program = Base::ModuleFolder(nullptr) + L"\\" + kSignInProgram;
    if (!FileExists(program)) return false;
    const std::wstring command = L"\"" + program + L"\"";
    Base::UniqueHkey run;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                           run.Receive(), nullptr) == ERROR_SUCCESS &&
           RegSetValueExW(run.Get(), kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// True when the entry is gone afterwards, whether or not it was there.
bool DeleteSignInEntry() {
    Base::UniqueHkey run;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, run.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    const LSTATUS deleted = opened == ERROR_SUCCESS ? RegDeleteValueW(run.Get(), kRunValue) : opened;
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

// ---- the actions ---------------------------------------------------------------------------------

// Makes (again) the camera of the user this process runs as, whose class is registered.
int MakeOwnCamera(const VirtualCameraCalls& calls, const std::wstring& classText) {
    ComPtr<IMFVirtualCamera> camera;
    HRESULT hr = OpenCamera(calls, MFVirtualCameraAccess_CurrentUser, classText, camera);
    if (FAILED(hr)) return CallFailed("MFCreateVirtualCamera", hr);
    hr = camera->Start(nullptr);
    camera->Shutdown();
    if (FAILED(hr)) return CallFailed("IMFVirtualCamera::Start", hr);
    return kCameraDone;
}

int Install(const VirtualCameraCalls& calls) {
    if (RegisteredSource().empty()) return SourceMissing();
    const std::wstring sid = ProcessUserSid();
    const std::wstring account = AccountOf(sid);
    const std::wstring classText = RegisteredClassOf(sid);
    if (classText.empty()) {
        return Fail(kCameraClassMissing, "the class " + Narrow(UserClassText(sid)) + " of " + Narrow(account) +
                                             "'s camera is not registered: an administrator registers it with "
                                             "vcam-camera --add-user \"" + Narrow(account) +
                                             "\" (the setup does for the user at the console).");
    }
    const int made = MakeOwnCamera(calls, classText);
    if (made != kCameraDone) return made;
    Say("installed \"" + Narrow(kVirtualCameraName) + "\" for " + Narrow(account) + ", served by " +
        Narrow(RegisteredServer(classText)) + ".");
    return kCameraDone;
}

// Removes a camera; one that was never made counts as removed when no camera of ours is listed.
int RemoveCamera(const VirtualCameraCalls& calls, const MediaFoundation& mf, MFVirtualCameraAccess access,
                 const std::wstring& classText, const std::string& whose) {
    ComPtr<IMFVirtualCamera> camera;
    HRESULT hr = OpenCamera(calls, access, classText, camera);
    if (FAILED(hr)) return CallFailed("MFCreateVirtualCamera", hr);
    hr = camera->Remove();
    camera->Shutdown();
    if (FAILED(hr)) {
        if (hr != E_ACCESSDENIED && ListedCameras(mf).empty()) {
            Say(whose + " \"" + Narrow(kVirtualCameraName) + "\" is not installed; nothing to remove.");
            return kCameraDone;
        }
        return CallFailed("IMFVirtualCamera::Remove", hr);
    }
    Say("removed " + whose + " \"" + Narrow(kVirtualCameraName) + "\".");
    return kCameraDone;
}

int RemoveOwnCamera(const VirtualCameraCalls& calls, const MediaFoundation& mf) {
    const std::wstring sid = ProcessUserSid();
    return RemoveCamera(calls, mf, MFVirtualCameraAccess_CurrentUser, UserClassText(sid), Narrow(AccountOf(sid)) + "'s");
}

// The camera earlier versions made for all users, by the media source's own class. Its source now
// shows no user's feed from the Frame Server (camera/feed_location.h), so one that stays shows only
// the placeholder: a removal that fails is said, and is no failure.
void RemoveAllUsersCamera(const VirtualCameraCalls& calls) {
    ComPtr<IMFVirtualCamera> camera;
    HRESULT hr = OpenCamera(calls, MFVirtualCameraAccess_AllUsers, kMediaSourceClassIdText, camera);
    if (SUCCEEDED(hr)) {
        hr = camera->Remove();
        camera->Shutdown();
    }
    if (SUCCEEDED(hr)) {
        Say("removed the camera that earlier versions made for all users.");
    } else {
        Say("no camera of earlier versions for all users was removed (" + Hex(hr) +
            "): there is none, or Windows refused; one that stays shows only the placeholder, and "
            "vcam-camera --setup tries again.");
    }
}

// Registers the class of the named user's camera, served by the DLL that serves the media source's.
int AddUser(const std::wstring& name, const std::wstring& source) {
    std::wstring sid, account;
    if (!FindAccount(name, sid, account))
        return Fail(kCameraNoSuchUser, "no user account is named \"" + Narrow(name) + "\".");
    if (!WriteUserClass(sid, account, source)) {
        return Fail(kCameraFailure, "could not write the class " + Narrow(UserClassText(sid)) + " of " +
                                        Narrow(account) + "'s camera under HKLM\\Software\\Classes\\CLSID.");
    }
    Say("registered the class " + Narrow(UserClassText(sid)) + " of " + Narrow(account) + "'s camera, served by " +
        Narrow(source) + "; the camera is made at their next sign-in, or with vcam-camera --install run by them.");
    return kCameraDone;
}

int RemoveUser(const std::wstring& name) {
    std::wstring sid, account;
    if (!FindAccount(name, sid, account))
        return Fail(kCameraNoSuchUser, "no user account is named \"" + Narrow(name) + "\".");
    if (!DeleteUserClass(sid))
        return Fail(kCameraFailure, "could not delete the class of " + Narrow(account) + "'s camera.");
    Say("unregistered the class of " + Narrow(account) + "'s camera; the camera goes at their next sign-in.");
    return kCameraDone;
}

int Setup() {
    const std::wstring source = RegisteredSource();
    if (source.empty()) return SourceMissing();
    const std::wstring console = ConsoleUser();
    if (console.empty()) {
        Say("no user is at the console: register each user's camera with vcam-camera --add-user NAME.");
    } else {
        // A name the system cannot look up now (a domain account away from its domain) leaves that
        // user to vcam-camera --add-user; a registry that cannot be written fails the setup.
        const int added = AddUser(console, source);
        if (added == kCameraNoSuchUser) {
            Say("the camera of the user at the console is not registered: register it with vcam-camera --add-user.");
        } else if (added != kCameraDone) {
            return added;
        }
    }
    std::wstring program;
    if (!WriteSignInEntry(program)) {
        return Fail(kCameraFailure, "could not write the sign-in entry HKLM\\" + Narrow(kRunKey) + " \"" +
                                        Narrow(kRunValue) + "\" for " + Narrow(program) + ".");
    }
    Say("each registered user's camera is made at their sign-in by " + Narrow(program) + ".");
    const Cameras cameras;
    if (!cameras.Available()) return cameras.Failure();
    const VirtualCameraCalls& calls = cameras.Calls();
    const std::wstring sid = ProcessUserSid();
    const std::wstring classText = RegisteredClassOf(sid);
    if (classText.empty()) {
        Say(Narrow(AccountOf(sid)) + " has no camera of their own registered; the user at the console gets theirs "
                                     "at their next sign-in.");
    } else {
        const int made = MakeOwnCamera(calls, classText);
        if (made != kCameraDone) return made;
        Say("installed \"" + Narrow(kVirtualCameraName) + "\" for " + Narrow(AccountOf(sid)) + ", served by " +
            Narrow(source) + ".");
    }
    RemoveAllUsersCamera(calls);
    return kCameraDone;
}

int Teardown() {
    if (!DeleteSignInEntry()) {
        return Fail(kCameraFailure, "could not delete the sign-in entry HKLM\\" + Narrow(kRunKey) + " \"" +
                                        Narrow(kRunValue) + "\".");
    }
    const Cameras cameras;
    if (!cameras.Available()) return cameras.Failure();
    const VirtualCameraCalls& calls = cameras.Calls();
    const int removed = RemoveOwnCamera(calls, cameras.Mf());
    if (removed != kCameraDone) return removed;
    RemoveAllUsersCamera(calls);
    return kCameraDone;
}

}  // namespace

bool IsElevatedAdministrator() {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD bytes = sizeof administrators;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &bytes) &&
           CheckTokenMembership(nullptr, administrators, &member) && member;
}

void LookAtWindows11Cameras(Windows11Facts& facts) {
    const std::wstring sid = ProcessUserSid();
    facts.you = Narrow(AccountOf(sid));
    for (UserCameraFacts& user : facts.users) user.you = !sid.empty() && user.sid == Narrow(sid);
    VirtualCameraCalls calls;
    std::uint32_t build = 0;
    const Availability availability = FindCalls(calls, build);
    facts.unavailable = AvailabilityMessage(availability, build);
    if (availability == Availability::Available) facts.listed = ListedCameras(MediaFoundation());
}

int RunCameraAction(const CameraCommand& command) {
#ifndef _WIN64
    // The Windows 11 cameras are the 64-bit DLL's, and so is the command that makes them.
    return Fail(kCameraUnavailable, "the Windows 11 camera is installed and removed by the 64-bit vcam-camera.exe (in "
                                    "x64\\ of the installed folder).");
#endif
    try {
        switch (command.action) {
            case CameraAction::AddUser:
            case CameraAction::RemoveUser: {
                if (!IsElevatedAdministrator()) return NeedsAdministrator();
                if (command.action == CameraAction::RemoveUser) return RemoveUser(Base::Utf16(command.user));
                const std::wstring source = RegisteredSource();
                return source.empty() ? SourceMissing() : AddUser(Base::Utf16(command.user), source);
            }
            case CameraAction::Setup:
            case CameraAction::Teardown:
                if (!IsElevatedAdministrator()) return NeedsAdministrator();
                return command.action == CameraAction::Setup ? Setup() : Teardown();
            default: break;
        }
        const Cameras cameras;
        if (!cameras.Available()) return cameras.Failure();
        const VirtualCameraCalls& calls = cameras.Calls();
        switch (command.action) {
            case CameraAction::Install: return Install(calls);
            case CameraAction::Remove: return RemoveOwnCamera(calls, cameras.Mf());
            default: return kCameraDone;
        }
    } catch (const std::bad_alloc&) {
        return Fail(kCameraFailure, "out of memory.");
    }
}

int RunAtSignIn() {
    ToolMessages::KeepQuiet();  // the sign-in step has no console to say anything on
    try {
        const Cameras cameras;
        if (!cameras.Available()) return cameras.Failure();
        const VirtualCameraCalls& calls = cameras.Calls();
        const std::wstring sid = ProcessUserSid();
        const std::wstring classText = RegisteredClassOf(sid);
        if (!classText.empty()) return MakeOwnCamera(calls, classText);
        // Not (or no longer) registered: a camera left from then goes, as it could not start.
        const std::wstring ownClass = UserClassText(sid);
        if (ownClass.empty()) return kCameraDone;
        ComPtr<IMFVirtualCamera> camera;
        if (SUCCEEDED(OpenCamera(calls, MFVirtualCameraAccess_CurrentUser, ownClass, camera))) {
            camera->Remove();
            camera->Shutdown();
        }
        return kCameraDone;
    } catch (const std::bad_alloc&) {
        return kCameraFailure;
    }
}
