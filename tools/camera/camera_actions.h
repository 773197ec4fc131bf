// What vcam-camera and vcam-camera-logon do: each action of the command line (camera_command.h),
// carried out on the system, and what the sign-in entry runs. Each gives the command's exit code
// and says what it did on the standard output, or why it failed on the standard error. Windows
// only, 64-bit.
#ifndef VCAM_TOOLS_CAMERA_CAMERA_ACTIONS_H
#define VCAM_TOOLS_CAMERA_CAMERA_ACTIONS_H

#include <string>

#include "tools/camera/camera_command.h"

// The command line's action (not Help).
int RunCameraAction(const CameraCommand& command);

// What the sign-in entry runs for every user who signs in (vcam-camera-logon.exe): makes the
// user's camera when the user's class is registered and the camera is not there yet, removes a
// camera of the user's whose class is no longer registered, and does nothing for other users or
// before Windows 11. Silent.
int RunAtSignIn();

#endif
