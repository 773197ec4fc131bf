// What vcam-camera --status reports, gathered from the system: the cameras' registrations in both
// registry views, the files beside each registered DLL and the options file, read as a camera
// reads them, the users' Windows 11 cameras' classes, and the producer's feed as a camera in this
// session finds it. The Windows 11 camera's availability and listing, and who runs the command,
// come from tools/camera/camera_actions.h, which holds the calls for them. Windows only;
// tools/camera/camera_status.h decides what to say.
#ifndef VCAM_TOOLS_CAMERA_STATUS_FACTS_H
#define VCAM_TOOLS_CAMERA_STATUS_FACTS_H

#include "tools/camera/camera_status.h"

// Everything but facts.windows11.unavailable, .listed, .you and each user's .you. Throws
// std::bad_alloc.
StatusFacts GatherStatusFacts();

#endif
