// Self-registration of the camera: the COM class keys under HKEY_LOCAL_MACHINE\Software\Classes, in
// the registry view of the DLL's bitness (the filter's, and in the 64-bit DLL the media source's),
// and the filter's entry in DirectShow's video input device category, made through the platform's
// filter mapper.
#ifndef VCAM_SERVER_REGISTRATION_H
#define VCAM_SERVER_REGISTRATION_H

#include <guiddef.h>

// Writes (true) or deletes (false) CLSID\{class}, with the description as its default value, and
// its InprocServer32 subkey and values (this DLL's path, ThreadingModel Both). Either way it first
// deletes the registering user's own key of the class, which would come before the machine's for
// that user. Gives true when the keys are written, or gone afterwards (whether or not they were
// there); false when the user's own key cannot be deleted.
bool RegisterClassKeys(const CLSID& classId, const wchar_t* description, bool registering);

// Enters (true) or removes (false) the camera in the video input device category. COM must be
// initialised on the calling thread. Removing gives true when no entry is left, also when there
// was none.
bool RegisterWithFilterMapper(bool registering);

#endif
