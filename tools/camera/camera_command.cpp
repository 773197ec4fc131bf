#include "tools/camera/camera_command.h"

CameraCommand ParseCameraCommand(const std::vector<std::string>& arguments) {
    CameraCommand command;
    int actions = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--install") {
            command.action = CameraAction::Install;
        } else if (argument == "--remove") {
            command.action = CameraAction::Remove;
        } else if (argument == "--status") {
            command.action = CameraAction::Status;
        } else if (argument == "--json") {
            command.json = true;
            continue;
        } else if (argument == "--set") {
            command.action = CameraAction::Set;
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
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            command.action = CameraAction::Help;
        } else {
            command.error = "unknown option \"" + argument + "\"";
            return command;
        }
        ++actions;
    }
    if (actions == 0) {
        command.error = "say what to do: --install, --remove, --status or --set";
    } else if (actions > 1) {
        command.error = "give one of --install, --remove, --status, --set and --help";
    } else if (command.json && command.action != CameraAction::Status) {
        command.error = "--json goes with --status";
    }
    return command;
}

std::string CameraUsage() {
    return "Usage: vcam-camera --install | --remove | --status [--json] | --set NAME=VALUE... | --help\n"
           "\n"
           "Makes VostrelanVirtualCamera a Windows 11 camera, which every application sees: the\n"
           "Camera app, Settings, browsers, packaged apps and other Media Foundation applications,\n"
           "and DirectShow applications too. It is listed as \"VostrelanVirtualCamera (Media\n"
           "Foundation)\", for all users of this computer, and stays until it is removed.\n"
           "Needs Windows 11 (build 22000 or later), administrator rights for --install and\n"
           "--remove, and the 64-bit camera DLL registered first (install.cmd does all of it).\n"
           "Tells what every camera of this computer does and why, and sets the cameras' options.\n"
           "\n"
           "  --install   create the camera (again: nothing changes when it is there already)\n"
           "  --remove    remove the camera; applications using it lose it at once\n"
           "  --status    tell which cameras are registered and from where, the options and settings\n"
           "              they start with and why, every file they ignore and why, the placeholder\n"
           "              and the producer; --json: the same as one JSON object\n"
           "  --set NAME=VALUE...\n"
           "              change options for every camera and user of this computer (it asks for\n"
           "              administrator rights); NAME= puts one back to its default:\n"
           "                aspect  = stretch | fit | fill   (fit: black bars; fill: cut to fill)\n"
           "                mirror  = off | on\n"
           "                scaling = nearest | smooth\n"
           "                size    = WIDTHxHEIGHT        (even, 2 to 4096: the format offered first\n"
           "                fps     = RATE                 while no producer runs, e.g. 30 or 29.97)\n"
           "  --help      this text\n"
           "\n"
           "Exit codes:\n"
           "  0  done (--status: every camera registered, every file there used)\n"
           "  1  a system call failed (the message names it)\n"
           "  2  wrong command line, or an option --set does not know\n"
           "  3  this Windows cannot have the camera (before Windows 11, or without the call)\n"
           "  4  administrator rights needed, or the camera privacy setting denies access\n"
           "  5  the camera's class is not registered: register the 64-bit DLL first\n"
           "  6  --status: no camera is registered\n"
           "  7  --status: something needs attention (the report says what)\n";
}

Availability DecideAvailability(std::uint32_t build, bool libraryLoaded, bool callFound, bool typeSupported) {
    if (build < kFirstVirtualCameraBuild) return Availability::BeforeWindows11;
    if (!libraryLoaded) return Availability::LibraryMissing;
    if (!callFound) return Availability::CallMissing;
    if (!typeSupported) return Availability::TypeUnsupported;
    return Availability::Available;
}

std::string AvailabilityMessage(Availability availability, std::uint32_t build) {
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
    return {};
}
