// Self-registration of the camera: the COM class keys under HKEY_CLASSES_ROOT and the entry in
// DirectShow's video input device category, made through the platform's filter mapper.
#ifndef VCAM_SERVER_REGISTRATION_H
#define VCAM_SERVER_REGISTRATION_H

// Writes (true) or deletes (false) CLSID\{camera class}, its InprocServer32 subkey and values.
// Deleting gives true when the keys are gone afterwards, whether or not they were there.
bool RegisterClassKeys(bool registering);

// Enters (true) or removes (false) the camera in the video input device category. COM must be
// initialised on the calling thread. Removing gives true when no entry is left, also when there
// was none.
bool RegisterWithFilterMapper(bool registering);

#endif
