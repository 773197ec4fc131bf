// Path rules for the camera's host process and its own module file. Pure logic: no platform headers;
// the callers get the paths from the system.
#ifndef VCAM_CAMERA_MODULE_PATHS_H
#define VCAM_CAMERA_MODULE_PATHS_H

#include <string>
#include <string_view>

// True when the host executable's full path contains the file name of the producer application,
// "parvolk-qt-demo.exe" or "vostrelan.exe", anywhere, compared case-sensitively unit by unit.
bool IsProducerHostPath(std::wstring_view executablePath);

// The directory part of a module's full path, without a trailing separator: everything before the
// last backslash, or, when there is none, before the last forward slash; a path with neither
// separator is given whole.
std::wstring DirectoryOfModulePath(std::wstring_view modulePath);

// The settings file's name, appended to the module directory as it is (its backslash separates).
constexpr std::wstring_view kSettingsFileName = L"\\VostrelanVirtualCamera.txt";

#endif
