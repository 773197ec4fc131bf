// vcam-camera's command line, exit codes and the decision whether this Windows can have the
// Windows 11 camera at all. Pure logic: main.cpp asks the system and carries the action out.
#ifndef VCAM_TOOLS_CAMERA_CAMERA_COMMAND_H
#define VCAM_TOOLS_CAMERA_CAMERA_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

// The camera's name as Media Foundation and DirectShow applications list it. Windows keys a virtual
// camera off the parameters it was created with, this name among them: --remove of any later
// version must give the same one, so it never changes. It differs from the DirectShow filter's
// "VostrelanVirtualCamera", which DirectShow applications list beside it (docs/windows11.md).
inline constexpr wchar_t kVirtualCameraName[] = L"VostrelanVirtualCamera (Media Foundation)";

enum CameraExit : int {
    kCameraDone = 0,           // done (--status: every camera registered, every file used), or --help
    kCameraFailure = 1,        // the system failed a call (the message names it and its HRESULT)
    kCameraUsage = 2,          // wrong command line; nothing was changed
    kCameraUnavailable = 3,    // this Windows cannot have the camera: before Windows 11, or without the call
    kCameraDenied = 4,         // needs administrator rights (or the camera privacy setting denies access)
    kCameraClassMissing = 5,   // the class is not registered: the DLL's, or (--install) the user's
    kCameraNotInstalled = 6,   // --status: no camera of ours is registered
    kCameraNoSuchUser = 7,     // --add-user, --remove-user: the name is no user account's
    kCameraAttention = 8,      // --status: something needs attention (the report says what)
};

// Each user has a camera of their own (camera/user_class_id.h): --install and --remove act for the
// user who runs the command and need no administrator; --add-user and --remove-user register a
// user's camera's class for the machine, --setup and --teardown are what the installers run, and
// all four need an administrator. --status tells what every camera does and why; --set changes the
// options every camera reads (camera/options_file.h), asking for administrator rights.
enum class CameraAction { Install, Remove, Status, Set, Help, AddUser, RemoveUser, Setup, Teardown };

struct CameraCommand {
    CameraAction action = CameraAction::Help;
    std::string user;                      // --add-user, --remove-user: the account's name, as given
    bool json = false;                     // --status --json
    std::vector<std::string> assignments;  // --set: NAME=VALUE each
    std::string error;  // not empty: the command line is wrong, and why
};

// The arguments after the program's name.
CameraCommand ParseCameraCommand(const std::vector<std::string>& arguments);

// The --help text.
std::string CameraUsage();

// The first Windows build with MFCreateVirtualCamera (Windows 11).
inline constexpr std::uint32_t kFirstVirtualCameraBuild = 22000;

enum class Availability { Available, BeforeWindows11, LibraryMissing, CallMissing, TypeUnsupported };

// build: RtlGetVersion's build number. The rest is asked only on Windows 11 and counts only there:
// whether mfsensorgroup.dll loaded, whether it has MFCreateVirtualCamera, and whether
// MFIsVirtualCameraTypeSupported (where it exists) says the software camera type is supported.
Availability DecideAvailability(std::uint32_t build, bool libraryLoaded, bool callFound, bool typeSupported);

// What to tell the user when the camera is not available (empty when it is).
std::string AvailabilityMessage(Availability availability, std::uint32_t build);

#endif
