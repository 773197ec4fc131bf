// vcam-camera: creates, removes and looks for the Windows 11 camera, the Media Foundation side of
// VostrelanVirtualCamera that the Frame Server offers to applications, one for each user, and
// registers the users' cameras for the computer. `vcam-camera --help` lists the options and exit
// codes; tools/camera/camera_actions.h does the work.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "tools/camera/camera_actions.h"
#include "tools/camera/camera_command.h"

namespace {

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(Base::Utf8(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    return arguments;
}

}  // namespace

int main() {
    const CameraCommand command = ParseCameraCommand(Arguments());
    if (!command.error.empty()) {
        std::fprintf(stderr, "vcam-camera: %s (vcam-camera --help lists the options)\n", command.error.c_str());
        return kCameraUsage;
    }
    if (command.action == CameraAction::Help) {
        std::fputs(CameraUsage().c_str(), stdout);
        return kCameraDone;
    }
    return RunCameraAction(command);
}
