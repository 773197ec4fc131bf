#include "tools/camera/options_command.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>

#include "base/unique_handle.h"
#include "camera/options_file.h"
#include "camera/options_text.h"
#include "tools/camera/camera_command.h"
#include "tools/camera/tool_messages.h"
#include "tools/producer/wide_text.h"

namespace {

// The folder's access: the administrators and SYSTEM change it, everyone else may read it, as in
// Program Files (packaged applications included), and nothing is inherited from ProgramData, where
// every user may create files. Owned by the administrators, whoever made the folder first.
constexpr wchar_t kFolderSecurity[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;AC)(A;OICI;0x1200a9;;;S-1-15-2-2)";

using ToolMessages::Fail;
using ToolMessages::Say;

// The folder, made if needed, with kFolderSecurity; empty on success, else what failed.
std::string PrepareFolder(const std::wstring& folder) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "cannot create " + Utf8FromWide(folder.c_str()) + ": " + SystemMessage(GetLastError());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1, &descriptor, nullptr))
        return "cannot build the folder's access list: " + SystemMessage(GetLastError());
    const Base::UniqueLocalMemory freeDescriptor(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL access = nullptr;
    PSID owner = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                PROTECTED_DACL_SECURITY_INFORMATION,
                                            owner, nullptr, access, nullptr);
    if (set != ERROR_SUCCESS)
        return "cannot give " + Utf8FromWide(folder.c_str()) + " to the administrators: " + SystemMessage(set);
    return {};
}

// Writes the text beside path and puts it in path's place in one step, so that a camera reading
// meanwhile sees the old file or the new one, never half of it. Empty on success.
std::string ReplaceFile(const std::wstring& path, const std::string& text) {
    const std::wstring written = path + L".new";
    {
        // A file made anew takes the folder's access list; one left there before (by whoever could
        // write the folder then) would keep its own.
        DeleteFileW(written.c_str());
        Base::UniqueHandle file(CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        if (!file) return "cannot write " + Utf8FromWide(written.c_str()) + ": " + SystemMessage(GetLastError());
        DWORD done = 0;
        if (!WriteFile(file.Get(), text.data(), DWORD(text.size()), &done, nullptr) || done != text.size() ||
            !FlushFileBuffers(file.Get())) {
            const DWORD error = GetLastError();
            file.Reset();
            DeleteFileW(written.c_str());
            return "cannot write " + Utf8FromWide(written.c_str()) + ": " + SystemMessage(error);
        }
    }
    if (!MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(written.c_str());
        return "cannot replace " + Utf8FromWide(path.c_str()) + ": " + SystemMessage(error);
    }
    return {};
}

// The same command again, with the rights Windows asks the user for; its exit code.
int RunElevated(const std::vector<std::string>& assignments) {
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return Fail(kCameraFailure, "cannot find vcam-camera.exe's own path.");
    std::wstring parameters = L"--set";
    for (const std::string& assignment : assignments) parameters += L" \"" + WideFromUtf8(assignment) + L"\"";
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    run.lpVerb = L"runas";
    run.lpFile = program;
    run.lpParameters = parameters.c_str();
    run.nShow = SW_SHOWNORMAL;
    Say("changing the options of every camera of this computer needs administrator rights: asking Windows for them.");
    if (!ShellExecuteExW(&run) || run.hProcess == nullptr) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED)
            return Fail(kCameraDenied, "administrator rights were not given; the options are as they were.");
        return Fail(kCameraFailure, "cannot run vcam-camera.exe as administrator: " + SystemMessage(error));
    }
    const Base::UniqueHandle elevated(run.hProcess);
    WaitForSingleObject(elevated.Get(), INFINITE);
    DWORD code = kCameraFailure;
    GetExitCodeProcess(elevated.Get(), &code);
    if (code == kCameraDone) Say("the options are set (" + Utf8FromWide(OptionsFilePath().c_str()) + ").");
    return int(code);
}

}  // namespace

int SetOptions(const std::vector<std::string>& assignments, bool administrator) {
    const std::wstring path = OptionsFilePath();
    if (path.empty()) return Fail(kCameraFailure, "this Windows names no ProgramData folder for the options.");

    // From the options in force: a file the cameras ignore is replaced whole.
    const FileFacts current = ReadOptionsFile(path);
    const CameraSetup inForce = ResolveCameraSetup(CameraSettings{}, FeedFacts{}, FileFacts{}, current);
    CameraOptions options = inForce.options;
    for (const std::string& assignment : assignments) {
        std::string reason;
        if (!SetOption(options, assignment, reason))
            return Fail(kCameraUsage, reason + "; nothing was changed (vcam-camera --help lists the options)");
    }
    if (!administrator) return RunElevated(assignments);

    if (inForce.optionsFile.kind == FileOutcome::Kind::Ignored)
        Say("replacing " + Utf8FromWide(path.c_str()) + ", which the cameras ignore: " +
            DescribeTextRefusal(inForce.optionsFile.why));
    std::string failed = PrepareFolder(OptionsFolder());
    if (failed.empty()) failed = ReplaceFile(path, OptionsFileText(options));
    if (!failed.empty()) return Fail(kCameraFailure, failed + "; the options are as they were.");

    // What the cameras will make of it, read back as they read it.
    const CameraSetup written = ResolveCameraSetup(CameraSettings{}, FeedFacts{}, FileFacts{}, ReadOptionsFile(path));
    if (written.optionsFile.kind != FileOutcome::Kind::Used || !(written.options == options))
        return Fail(kCameraFailure, "wrote " + Utf8FromWide(path.c_str()) + ", but the cameras would not use it: " +
                                        DescribeTextRefusal(written.optionsFile.why));
    Say("options for every camera of this computer: " + DescribeOptions(options) + " (" + Utf8FromWide(path.c_str()) +
        "); applications take them when they next open the camera.");
    return kCameraDone;
}
