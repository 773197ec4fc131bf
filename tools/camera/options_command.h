// vcam-camera --set: changes the options file (camera/options_file.h) that every camera of this
// computer reads, for every user, and makes its folder one only the administrators and SYSTEM may
// change. Windows only.
#ifndef VCAM_TOOLS_CAMERA_OPTIONS_COMMAND_H
#define VCAM_TOOLS_CAMERA_OPTIONS_COMMAND_H

#include <string>
#include <vector>

// Applies each "NAME=VALUE" to the options in force (the defaults where the file is missing or
// ignored) and writes them. administrator: this process may write the folder; otherwise the same
// command is run again with the administrator rights Windows asks the user for, and its exit code
// is this one's. Gives a CameraExit code: done, wrong option (nothing changed), denied, failure.
int SetOptions(const std::vector<std::string>& assignments, bool administrator);

#endif
