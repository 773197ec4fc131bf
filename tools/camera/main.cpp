// vcam-camera: creates, removes and looks for the Windows 11 camera, the Media Foundation side of
// VostrelanVirtualCamera that the Frame Server offers to every application; tells what every camera
// of the computer does and why (--status), and sets their options (--set). `vcam-camera --help`
// lists the options and exit codes.
#include <windows.h>

#include <mfapi.h>
#include <mfidl.h>
#include <objbase.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "camera/class_ids.h"
#include "tools/camera/camera_command.h"
#include "tools/camera/camera_status.h"
#include "tools/camera/options_command.h"
#include "tools/camera/status_facts.h"
#include "tools/camera/virtual_camera_api.h"

namespace {

using Microsoft::WRL::ComPtr;

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "vcam-camera: %s\n", message.c_str());
    return code;
}

void Say(const std::string& line) { std::printf("vcam-camera: %s\n", line.c_str()); }

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string Narrow(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string narrow(bytes - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(Narrow(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    return arguments;
}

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

bool IsElevatedAdministrator() {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD bytes = sizeof administrators;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &bytes) &&
           CheckTokenMembership(nullptr, administrators, &member) && member;
}

// The DLL the machine's registration of the media source names, when that file exists; empty
// otherwise. regsvr32 of the 64-bit DLL writes it (install.cmd runs it before this command).
std::wstring RegisteredSource() {
    const std::wstring keyName = std::wstring(Unconfirmed::kClassKeyRoot) + kMediaSourceClassIdText + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return {};
    }
    wchar_t path[MAX_PATH + 1] = {};
    DWORD bytes = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    wchar_t expanded[MAX_PATH + 1] = {};
    if (ExpandEnvironmentStringsW(path, expanded, MAX_PATH + 1) == 0) return {};
    return GetFileAttributesW(expanded) != INVALID_FILE_ATTRIBUTES ? std::wstring(expanded) : std::wstring();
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

// The exit code for a failed virtual camera call.
int CallFailed(const char* call, HRESULT hr) {
    if (hr == E_ACCESSDENIED) {
        return Fail(kCameraDenied, std::string(call) + " was refused (" + Hex(hr) +
                                       "): run as administrator, and check that Settings > Privacy & security > "
                                       "Camera lets apps use the camera.");
    }
    return Fail(kCameraFailure, std::string(call) + " failed with " + Hex(hr) + ".");
}

// Opens the camera as --install created it: the same parameters name the same camera.
HRESULT OpenCamera(const VirtualCameraCalls& calls, ComPtr<IMFVirtualCamera>& camera) {
    return calls.create(MFVirtualCameraType_SoftwareCameraSource, MFVirtualCameraLifetime_System,
                        MFVirtualCameraAccess_AllUsers, kVirtualCameraName, kMediaSourceClassIdText, nullptr, 0,
                        camera.GetAddressOf());
}

// The listed cameras whose name is ours ("name | symbolic link" each).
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

int Install(const VirtualCameraCalls& calls) {
    const std::wstring source = RegisteredSource();
    if (source.empty()) {
        return Fail(kCameraClassMissing, "the camera's class " + Narrow(kMediaSourceClassIdText) +
                                             " is not registered for this computer: register the 64-bit "
                                             "VostrelanVirtualCamera DLL first (install.cmd does).");
    }
    ComPtr<IMFVirtualCamera> camera;
    HRESULT hr = OpenCamera(calls, camera);
    if (FAILED(hr)) return CallFailed("MFCreateVirtualCamera", hr);
    hr = camera->Start(nullptr);
    camera->Shutdown();
    if (FAILED(hr)) return CallFailed("IMFVirtualCamera::Start", hr);
    Say("installed \"" + Narrow(kVirtualCameraName) + "\" for all users, served by " + Narrow(source.c_str()) + ".");
    return kCameraDone;
}

int Remove(const VirtualCameraCalls& calls, const MediaFoundation& mf) {
    ComPtr<IMFVirtualCamera> camera;
    HRESULT hr = OpenCamera(calls, camera);
    if (FAILED(hr)) return CallFailed("MFCreateVirtualCamera", hr);
    hr = camera->Remove();
    camera->Shutdown();
    if (FAILED(hr)) {
        // A camera that was never installed cannot be removed; that is no failure to report.
        if (hr != E_ACCESSDENIED && ListedCameras(mf).empty()) {
            Say("\"" + Narrow(kVirtualCameraName) + "\" is not installed; nothing to remove.");
            return kCameraDone;
        }
        return CallFailed("IMFVirtualCamera::Remove", hr);
    }
    Say("removed \"" + Narrow(kVirtualCameraName) + "\".");
    return kCameraDone;
}

// Everything --status reports: the Windows 11 camera's part only where this Windows can have it.
int Status(bool json) {
    StatusFacts facts = GatherStatusFacts();
    VirtualCameraCalls calls;
    std::uint32_t build = 0;
    const Availability availability = FindCalls(calls, build);
    facts.windows11.unavailable = AvailabilityMessage(availability, build);
    if (availability == Availability::Available) {
        const MediaFoundation mediaFoundation;
        facts.windows11.listed = ListedCameras(mediaFoundation);
    }
    const StatusReport report = ReportStatus(facts);
    std::fputs((json ? report.json : report.text).c_str(), stdout);
    return report.exitCode;
}

}  // namespace

int main() {
    const CameraCommand command = ParseCameraCommand(Arguments());
    if (!command.error.empty()) {
        return Fail(kCameraUsage, command.error + " (vcam-camera --help lists the options)");
    }
    if (command.action == CameraAction::Help) {
        std::fputs(CameraUsage().c_str(), stdout);
        return kCameraDone;
    }
    try {
        if (command.action == CameraAction::Status) return Status(command.json);
        if (command.action == CameraAction::Set) return SetOptions(command.assignments, IsElevatedAdministrator());
    } catch (const std::bad_alloc&) {
        return Fail(kCameraFailure, "out of memory.");
    }
#ifndef _WIN64
    // The Windows 11 camera is the 64-bit DLL's, and so is the command that makes it.
    return Fail(kCameraUnavailable, "the Windows 11 camera is installed and removed by the 64-bit vcam-camera.exe (in "
                                    "x64\\ of the installed folder).");
#endif

    VirtualCameraCalls calls;
    std::uint32_t build = 0;
    const Availability availability = FindCalls(calls, build);
    if (availability != Availability::Available) {
        return Fail(kCameraUnavailable, AvailabilityMessage(availability, build));
    }
    if (!IsElevatedAdministrator()) {
        return Fail(kCameraDenied, "needs administrator rights: run it from a Command Prompt opened with \"Run as "
                                   "administrator\".");
    }
    MediaFoundation mediaFoundation;
    switch (command.action) {
    case CameraAction::Install: return Install(calls);
    case CameraAction::Remove: return Remove(calls, mediaFoundation);
    case CameraAction::Status:
    case CameraAction::Set:
    case CameraAction::Help: break;
    }
    return kCameraDone;
}
