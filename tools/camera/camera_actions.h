// What vcam-camera and vcam-camera-logon do: each action of the command line (camera_command.h),
// carried out on the system, and what the sign-in entry runs. Each gives the command's exit code
// and says what it did on the standard output, or why it failed on the standard error; and what
// --status learns of the Windows 11 cameras. Windows only; the 32-bit build leaves the Windows 11
// cameras to the 64-bit one (Windows 11 has no 32-bit edition) and only tells and sets.
#ifndef VCAM_TOOLS_CAMERA_CAMERA_ACTIONS_H
#define VCAM_TOOLS_CAMERA_CAMERA_ACTIONS_H

#include <string>

#include "tools/camera/camera_command.h"
#include "tools/camera/camera_status.h"

// The command line's action (not Help, Status or Set).
int RunCameraAction(const CameraCommand& command);

// Whether this process has the administrators' rights (elevated, where Windows splits them).
bool IsElevatedAdministrator();

// What --status tells of the Windows 11 cameras besides the registry: whether this Windows can
// have them (facts.unavailable), the cameras of ours the user who runs the command sees listed,
// and who that is (facts.you, and .you of that user's entry in facts.users).
void LookAtWindows11Cameras(Windows11Facts& facts);

// What the sign-in entry runs for every user who signs in (vcam-camera-logon.exe): makes the
// user's camera when the user's class is registered and the camera is not there yet, removes a
// camera of the user's whose class is no longer registered, and does nothing for other users or
// before Windows 11. Silent.
int RunAtSignIn();

#endif
