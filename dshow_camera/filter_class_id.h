// The class identifier of the camera filter: the one class the server DLL serves, the key it is
// registered under and the identifier capture applications create it by. The same value holds
// for the 32-bit and the 64-bit builds.
#ifndef VCAM_DSHOW_CAMERA_FILTER_CLASS_ID_H
#define VCAM_DSHOW_CAMERA_FILTER_CLASS_ID_H

#include <guiddef.h>

// {52BFC670-22F8-46FC-BE4D-274CFD3354D3}
inline constexpr GUID CLSID_VostrelanVirtualCamera = {
    0x52bfc670, 0x22f8, 0x46fc, {0xbe, 0x4d, 0x27, 0x4c, 0xfd, 0x33, 0x54, 0xd3}};

// The name under which the camera is registered and listed among the video input devices.
inline constexpr wchar_t kCameraFriendlyName[] = L"VostrelanVirtualCamera";

#endif
