// The class factory's way to the media source, without the Media Foundation headers (which need a
// newer Windows target than the rest of the DLL is built for). Windows only, 64-bit DLL only.
#ifndef VCAM_MF_CREATE_MEDIA_SOURCE_H
#define VCAM_MF_CREATE_MEDIA_SOURCE_H

#include <unknwn.h>

#include <string>

// A new media source asked for the interface: S_OK with the caller's reference, or E_POINTER,
// E_NOINTERFACE (null *out) or the failure of its construction; CLASS_E_CLASSNOTAVAILABLE on a
// system without Media Foundation, and for a user that names no SID. user: the string form of the
// SID of the user whose camera the source is (its class is that user's, camera/user_class_id.h),
// whose feed alone it shows; empty for the media source's own class, which shows a feed only in
// the session of its process (camera/feed_location.h).
HRESULT CreateMediaSource(const std::wstring& user, REFIID interfaceId, void** out);

#endif
