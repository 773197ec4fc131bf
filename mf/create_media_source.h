// The class factory's way to the media source, without the Media Foundation headers (which need a
// newer Windows target than the rest of the DLL is built for). Windows only, 64-bit DLL only.
#ifndef VCAM_MF_CREATE_MEDIA_SOURCE_H
#define VCAM_MF_CREATE_MEDIA_SOURCE_H

#include <unknwn.h>

// A new media source asked for the interface: S_OK with the caller's reference, or E_POINTER,
// E_NOINTERFACE (null *out) or the failure of its construction; CLASS_E_CLASSNOTAVAILABLE on a
// system without Media Foundation.
HRESULT CreateMediaSource(REFIID interfaceId, void** out);

#endif
