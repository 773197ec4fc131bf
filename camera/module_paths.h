// Path rules for the camera's host process and its settings file. Pure logic: no platform headers;
// the callers get the paths from the system (the module's folder: base/module_path.h).
#ifndef VCAM_CAMERA_MODULE_PATHS_H
#define VCAM_CAMERA_MODULE_PATHS_H

#include <string_view>

// True when the host executable's full path contains the file name of the producer application,
// "parvolk-qt-demo.exe" or "vostrelan.exe", anywhere, compared case-sensitively unit by unit.
bool IsProducerHostPath(std::wstring_view executablePath);

// The settings file's name, appended to the module directory as it is (its backslash separates).
constexpr std::wstring_view kSettingsFileName = L"\\VostrelanVirtualCamera.txt";

#endif
