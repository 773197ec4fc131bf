// vcam-camera-logon: what the per-machine sign-in entry runs for every user who signs in
// (RunAtSignIn, tools/camera/camera_actions.h): a program without a window or console, so that a
// sign-in shows nothing of it. Its exit code is vcam-camera's.
#include <windows.h>

#include "tools/camera/camera_actions.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return RunAtSignIn(); }
