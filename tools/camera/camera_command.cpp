#include "tools/camera/camera_command.h"

#include <algorithm>
#include <iterator>

CameraCommand ParseCameraCommand(const std::vector<std::string>& arguments) {
    static const struct {
        const char* option;
        CameraAction action;
        bool takesUser;
    } kOptions[] = {
        {"--install", CameraAction::Install, false},      {"--remove", CameraAction::Remove, false},
        {"--status", CameraAction::Status, false},        {"--help", CameraAction::Help, false},
        {"-h", CameraAction::Help, false},                {"/?", CameraAction::Help, false},
        {"--add-user", CameraAction::AddUser, true},      {"--remove-user", CameraAction::RemoveUser, true},
        {"--setup", CameraAction::Setup, false},          {"--teardown", CameraAction::Teardown, false},
    };
    CameraCommand command;
    int actions = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--json") {
            command.json = true;
            continue;
        }
        if (argument == "--set") {
            command.action = CameraAction::Set;
            ++actions;
            // Everything after it is an option to set.
            for (++i; i < arguments.size(); ++i) {
                if (arguments[i].find('=') == std::string::npos) {
                    command.error = "\"" + arguments[i] + "\" is no NAME=VALUE for --set";
                    return command;
                }
                command.assignments.push_back(arguments[i]);
            }
            if (command.assignments.empty()) {
                command.error = "--set needs NAME=VALUE, e.g. --set aspect=fit";
                return command;
            }
            continue;
        }
        const auto* known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [&](const auto& option) { return argument == option.option; });
        if (known == std::end(kOptions)) {
            command.error = "unknown option \"" + argument + "\"";
            return command;
        }
        command.action = known->action;
        if (known->takesUser) {
            if (i + 1 == arguments.size() || arguments[i + 1].empty() || arguments[i + 1][0] == '-') {
                command.error = argument + " needs the account's name (for example " + argument + " DOMAIN\\user)";
                return command;
            }
            command.user = arguments[++i];
        }
        ++actions;
    }
    if (actions == 0) {
        command.error = "say what to do: --install, --remove, --status or --set";
    } else if (actions > 1) {
        command.error = "give one of --install, --remove, --status, --set, --add-user, --remove-user, --setup, "
                        "--teardown and --help";
    } else if (command.json && command.action != CameraAction::Status) {
        command.error = "--json goes with --status";
    }
    return command;
}

std::string CameraUsage() {
    return "Usage: vcam-camera --install | --remove | --status [--json] | --set NAME=VALUE... | --help\n"
           "       vcam-camera --add-user NAME | --remove-user NAME | --setup | --teardown\n"
           "\n"
           "Makes VostrelanVirtualCamera a Windows 11 camera, which Media Foundation applications\n"
           "see: the Camera app, Settings, browsers, packaged apps, and DirectShow applications too.\n"
           "It is listed as \"VostrelanVirtualCamera (Media Foundation)\". Each user has a camera of\n"
           "their own, which only that user's applications see and which shows only that user's\n"
           "producer; it stays until it is removed. Needs Windows 11 (build 22000 or later) and the\n"
           "64-bit camera DLL registered (the setup and install.cmd do all of it). Tells what every\n"
           "camera of this computer does and why, and sets the options all of them read.\n"
           "\n"
           "For the user who runs it (no administrator needed):\n"
           "  --install       create your camera (again: nothing changes when it is there); an\n"
           "                  administrator must have registered its class (--add-user)\n"
           "  --remove        remove your camera; your applications using it lose it at once\n"
           "  --status        tell which cameras are registered and from where (DirectShow 32/64,\n"
           "                  the Media Foundation class, each user's Windows 11 camera), the\n"
           "                  options and settings they start with and why, every file they ignore\n"
           "                  and why, the placeholder and the producer; --json: one JSON object\n"
           "  --help          this text\n"
           "\n"
           "For the computer (administrator rights needed):\n"
           "  --set NAME=VALUE...\n"
           "                  change the options of every camera and user of this computer, the\n"
           "                  Windows 11 cameras' too (it asks for administrator rights); NAME= puts\n"
           "                  one back to its default:\n"
           "                    aspect  = stretch | fit | fill   (fit: black bars; fill: cut to fill)\n"
           "                    mirror  = off | on\n"
           "                    scaling = nearest | smooth\n"
           "                    size    = WIDTHxHEIGHT   (even, 2 to 4096: the format offered first\n"
           "                    fps     = RATE            while no producer runs, e.g. 30 or 29.97)\n"
           "  --add-user NAME     register the class of NAME's camera (an account, DOMAIN\\user or\n"
           "                      user); the camera is made at NAME's next sign-in\n"
           "  --remove-user NAME  unregister it; NAME's camera goes at their next sign-in\n"
           "  --setup             what the installers run: registers the class of the user at the\n"
           "                      console, makes each registered user's camera at their sign-in\n"
           "                      (vcam-camera-logon.exe) and your own now, and removes the camera\n"
           "                      that earlier versions made for all users\n"
           "  --teardown          what the uninstallers run: removes your camera, that of earlier\n"
           "                      versions and the sign-in step (the DLL's unregistration removes\n"
           "                      the users' classes)\n"
           "\n"
           "Exit codes:\n"
           "  0  done (--status: every camera registered, every file there used)\n"
           "  1  a system call failed (the message names it)\n"
           "  2  wrong command line, or an option --set does not know\n"
           "  3  this Windows cannot have the camera (before Windows 11, or without the call)\n"
           "  4  administrator rights needed, or the camera privacy setting denies access\n"
           "  5  a class is not registered: the 64-bit DLL's (register it first), or your camera's\n"
           "  6  --status: no camera is registered\n"
           "  7  --add-user, --remove-user: no user account has that name\n"
           "  8  --status: something needs attention (the report says what)\n";
}

// The first failed check decides, so the order matters: each fact means something only if those
// before it hold. Build 22000 with the library loaded but no call found gives CallMissing,
// whatever typeSupported says.
Availability DecideAvailability(std::uint32_t build, bool libraryLoaded, bool callFound, bool typeSupported) {
    if (build < kFirstVirtualCameraBuild) return Availability::BeforeWindows11;
    if (!libraryLoaded) return Availability::LibraryMissing;
    if (!callFound) return Availability::CallMissing;
    if (!typeSupported) return Availability::TypeUnsupported;
    return Availability::Available;
}

std::string AvailabilityMessage(Availability availability, std::uint32_t build) {
    // Starts with a space because it is appended straight after a full stop.
    const std::string tail = " The DirectShow camera works as before.";
    switch (availability) {
    case Availability::Available:
        return {};
    case Availability::BeforeWindows11:
        return "the Windows 11 camera needs Windows 11 (build " + std::to_string(kFirstVirtualCameraBuild) +
               " or later); this is build " + std::to_string(build) + "." + tail;
    case Availability::LibraryMissing:
        return "this Windows has no mfsensorgroup.dll, which provides the Windows 11 camera." + tail;
    case Availability::CallMissing:
        return "this Windows's mfsensorgroup.dll lacks MFCreateVirtualCamera." + tail;
    case Availability::TypeUnsupported:
        return "this Windows does not support software cameras on this device." + tail;
    }
    // Reached only by a value with no case above. It gives the same empty text as Available, so a
    // new enumerator needs its own case.
    return {};
}
