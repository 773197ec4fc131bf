// The class identifiers of the two cameras the server DLL serves, fixed at build time and the same
// in the 32-bit and the 64-bit builds: the keys they are registered under and the identifiers their
// clients create them by.
#ifndef VCAM_CAMERA_CLASS_IDS_H
#define VCAM_CAMERA_CLASS_IDS_H

#include <guiddef.h>

#include "camera/user_class_id.h"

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

// A UUID as a GUID, whose first three fields are numbers (little-endian in memory), and back.
constexpr GUID GuidOf(const Uuid& id) {
    const auto& b = id.bytes;
    return GUID{(unsigned long)(b[0]) << 24 | (unsigned long)(b[1]) << 16 | (unsigned long)(b[2]) << 8 | b[3],
                (unsigned short)(b[4] << 8 | b[5]),
                (unsigned short)(b[6] << 8 | b[7]),
                {b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]}};
}
constexpr Uuid UuidOf(const GUID& guid) {
    return Uuid{{std::uint8_t(guid.Data1 >> 24), std::uint8_t(guid.Data1 >> 16), std::uint8_t(guid.Data1 >> 8),
                 std::uint8_t(guid.Data1), std::uint8_t(guid.Data2 >> 8), std::uint8_t(guid.Data2),
                 std::uint8_t(guid.Data3 >> 8), std::uint8_t(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                 guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]}};
}
constexpr bool SameUuid(const Uuid& a, const Uuid& b) {
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}
// The users' classes derive from the media source's: one value, in both forms.
static_assert(SameUuid(UuidOf(CLSID_VostrelanMediaSource), kMediaSourceClassUuid));
static_assert(SameUuid(UuidOf(GuidOf(kMediaSourceClassUuid)), kMediaSourceClassUuid));

#endif
