// The class identifier of the Media Foundation media source: the class the Frame Server creates
// for the Windows 11 virtual camera (MFCreateVirtualCamera names it by this identifier's string).
// Served by the 64-bit DLL only, beside the DirectShow filter's class.
#ifndef VCAM_MF_MEDIA_SOURCE_CLASS_ID_H
#define VCAM_MF_MEDIA_SOURCE_CLASS_ID_H

#include <guiddef.h>

// {18C49092-7F52-476A-A7EC-4394A1CEF094}
inline constexpr GUID CLSID_VostrelanMediaSource = {
    0x18c49092, 0x7f52, 0x476a, {0xa7, 0xec, 0x43, 0x94, 0xa1, 0xce, 0xf0, 0x94}};

// The same identifier as text, as MFCreateVirtualCamera and the registry take it.
inline constexpr wchar_t kMediaSourceClassIdText[] = L"{18C49092-7F52-476A-A7EC-4394A1CEF094}";

#endif
