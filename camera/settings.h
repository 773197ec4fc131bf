// The camera's setup at construction (camera/camera_setup.h), read from the system: the producer's
// feed, the settings file beside the DLL and the options file; and the facts about its host that
// it needs. Windows only.
#ifndef VCAM_CAMERA_SETTINGS_H
#define VCAM_CAMERA_SETTINGS_H

#include <string>

#include "camera/camera_setup.h"
#include "camera/feed_reader.h"

// True when the host process is the producer application: its executable's full path contains
// "parvolk-qt-demo.exe" or "vostrelan.exe" (case-sensitive). False when the path cannot be had.
bool IsProducerHost();

// Full path of the directory holding the module that contains the camera's code (the DLL), without
// a trailing separator; empty when the module's path cannot be had whole.
std::wstring ModuleDirectory();

// The settings file beside the DLL in folder: folder + "\VostrelanVirtualCamera.txt".
std::wstring SettingsFilePath(const std::wstring& folder);

// The settings file at path as the camera reads it: its first 127 bytes (kSettingsTextMaxBytes),
// opened sharing every kind of access. Missing or Unreadable otherwise.
FileFacts ReadSettingsFile(const std::wstring& path);

// The feed as the camera's reader finds it now (camera/feed_reader.h), closed again afterwards.
FeedFacts LookAtFeed(FeedReader& feed);

// What a camera of this module starts with: ResolveCameraSetup over the feed as the camera's own
// reader finds it (the one its frames come from, so that the formats offered are those of the
// producer it serves), the settings file beside the module (read only while no feed exists, as it
// always was) and the options file.
CameraSetup ReadCameraSetup(const CameraSettings& defaults, FeedReader& feed);

#endif
