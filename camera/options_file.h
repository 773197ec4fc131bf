// The options file's place, and its reading for camera/camera_setup.h. Windows only.
//
// The file is "options.txt" in the folder "VostrelanVirtualCamera" of the machine's ProgramData
// (C:\ProgramData as a rule; the system's profile list names it). One place for both cameras of
// both architectures, for every user and for the Frame Server, which runs as a service in session
// 0 and has no user profile to look in; outside Program Files, so that changing an option does not
// mean editing the installed folder. The folder's access list lets only the administrators and
// SYSTEM change it (vcam-camera --set makes it so), and the camera uses a file only when
// camera/options_trust_rules.h trusts the very file it reads.
#ifndef VCAM_CAMERA_OPTIONS_FILE_H
#define VCAM_CAMERA_OPTIONS_FILE_H

#include <string>

#include "camera/camera_setup.h"

// The folder and the file's name in it.
constexpr wchar_t kOptionsFolderName[] = L"VostrelanVirtualCamera";
constexpr wchar_t kOptionsFileName[] = L"options.txt";

// The folder holding the options file, without a trailing backslash; empty when the machine's
// ProgramData cannot be found. Throws std::bad_alloc.
std::wstring OptionsFolder();

// The options file's full path; empty when the folder cannot be found. Throws std::bad_alloc.
std::wstring OptionsFilePath();

// The file at path as the camera takes it: Missing, Unreadable (why in problem), Untrusted (who
// else may change it, in problem), TooLarge (above kOptionsTextMaxBytes), or Read. Throws
// std::bad_alloc.
FileFacts ReadOptionsFile(const std::wstring& path);

#endif
