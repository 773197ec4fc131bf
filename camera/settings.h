// The camera's output settings at construction, and the facts about its host that it needs.
#ifndef VCAM_CAMERA_SETTINGS_H
#define VCAM_CAMERA_SETTINGS_H

#include <string>

#include "camera/camera_settings.h"
#include "camera/feed_reader.h"

// True when the host process is the producer application: its executable's full path contains
// "parvolk-qt-demo.exe" or "vostrelan.exe" (case-sensitive). False when the path cannot be had.
bool IsProducerHost();

// Full path of the directory holding the module that contains the camera's code (the DLL), without
// a trailing separator; empty when the module's path cannot be had whole.
std::wstring ModuleDirectory();

// The settings the camera starts with, from the first source that exists:
//   1. the producer's feed as the camera's own reader finds it (the one its frames come from, so
//      that the formats offered are those of the producer it serves): the producer's width,
//      height and frame interval while it runs, otherwise the defaults; the settings file is not
//      consulted while the feed exists. The reader is closed again afterwards;
//   2. the settings file ModuleDirectory() + "\VostrelanVirtualCamera.txt", whose first 127 bytes
//      hold "<width>-<height>-<frame interval>" (see ParseCameraSettingsText);
//   3. the defaults.
// Settings from either source that IsUsableCameraSettings rejects give the defaults.
CameraSettings ResolveCameraSettings(const CameraSettings& defaults, FeedReader& feed);

#endif
