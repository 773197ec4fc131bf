// vcam-camera: creates, removes and looks for the Windows 11 camera, the Media Foundation side of
// VostrelanVirtualCamera that the Frame Server offers to applications, one for each user, and
// registers the users' cameras for the computer; tells what every camera of the computer does and
// why (--status), and sets their options (--set). `vcam-camera --help` lists the options and exit
// codes; tools/camera/camera_actions.h does the work.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "tools/camera/camera_actions.h"
#include "tools/camera/camera_command.h"
#include "tools/camera/camera_status.h"
#include "tools/camera/options_command.h"
#include "tools/camera/status_facts.h"

namespace {

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(Base::Utf8(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    return arguments;
}

// Everything --status reports: the Windows 11 cameras' listing only where this Windows can have them.
int Status(bool json) {
    StatusFacts facts = GatherStatusFacts();
    LookAtWindows11Cameras(facts.windows11);
    const StatusReport report = ReportStatus(facts);
    std::fputs((json ? report.json : report.text).c_str(), stdout);
    return report.exitCode;
}

}  // namespace

int main() {
    const CameraCommand command = ParseCameraCommand(Arguments());
    if (!command.error.empty()) {
        std::fprintf(stderr, "vcam-camera: %s (vcam-camera --help lists the options)\n", command.error.c_str());
        return kCameraUsage;
    }
    try {
        switch (command.action) {
            case CameraAction::Help: std::fputs(CameraUsage().c_str(), stdout); return kCameraDone;
            case CameraAction::Status: return Status(command.json);
            case CameraAction::Set: return SetOptions(command.assignments, IsElevatedAdministrator());
            default: return RunCameraAction(command);
        }
    } catch (const std::bad_alloc&) {
        std::fputs("vcam-camera: out of memory.\n", stderr);
        return kCameraFailure;
    }
}
