// The class identifiers of the two cameras the server DLL serves, fixed at build time and the same
// in the 32-bit and the 64-bit builds: the keys they are registered under and the identifiers their
// clients create them by.
#ifndef VCAM_CAMERA_CLASS_IDS_H
#define VCAM_CAMERA_CLASS_IDS_H

#include <guiddef.h>

// The DirectShow camera filter (dshow_camera/), which capture applications create. Its registered
// and listed name is kCameraFriendlyName.
// {52BFC670-22F8-46FC-BE4D-274CFD3354D3}
inline constexpr GUID CLSID_VostrelanVirtualCamera = {
    0x52bfc670, 0x22f8, 0x46fc, {0xbe, 0x4d, 0x27, 0x4c, 0xfd, 0x33, 0x54, 0xd3}};
inline constexpr wchar_t kCameraFriendlyName[] = L"VostrelanVirtualCamera";

// The Media Foundation media source (mf/), which the Frame Server creates for the Windows 11
// virtual camera; MFCreateVirtualCamera and the registry name it by kMediaSourceClassIdText.
// Served by the 64-bit DLL only.
// {18C49092-7F52-476A-A7EC-4394A1CEF094}
inline constexpr GUID CLSID_VostrelanMediaSource = {
    0x18c49092, 0x7f52, 0x476a, {0xa7, 0xec, 0x43, 0x94, 0xa1, 0xce, 0xf0, 0x94}};
inline constexpr wchar_t kMediaSourceClassIdText[] = L"{18C49092-7F52-476A-A7EC-4394A1CEF094}";

#endif
