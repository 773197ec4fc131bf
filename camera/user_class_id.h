// The class identifier of one user's Windows 11 camera. The Frame Server creates a camera's media
// source as Local Service in session 0 and tells it nothing of the application's user, so one class
// cannot know whose feed to show: each user's camera has a class of its own, named by a UUID that
// derives from the user's SID and nothing else, so that anybody can compute it and nobody can
// choose it. It is the name-based UUID, version 5 (SHA-1, RFC 4122 section 4.3), of the SID's
// string form ("S-1-5-21-...", as ConvertSidToStringSidW writes it) in the namespace of the media
// source's own class, CLSID_VostrelanMediaSource. Pure logic: no platform headers.
#ifndef VCAM_CAMERA_USER_CLASS_ID_H
#define VCAM_CAMERA_USER_CLASS_ID_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A UUID's 16 bytes in the order RFC 4122 writes them (its first field first, each field
// big-endian), which is also the order of its text. A GUID keeps its first three fields
// little-endian in memory: camera/class_ids.h converts.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
};
inline bool operator==(const Uuid& a, const Uuid& b) { return a.bytes == b.bytes; }
inline bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

// The media source's class, {18C49092-7F52-476A-A7EC-4394A1CEF094}: the namespace of the users'
// classes (camera/class_ids.h checks at compile time that it is CLSID_VostrelanMediaSource).
inline constexpr Uuid kMediaSourceClassUuid = {
    {0x18, 0xC4, 0x90, 0x92, 0x7F, 0x52, 0x47, 0x6A, 0xA7, 0xEC, 0x43, 0x94, 0xA1, 0xCE, 0xF0, 0x94}};

// The name-based UUID, version 5, of name (its bytes as given) in the namespace.
Uuid NameBasedUuid(const Uuid& nameSpace, std::string_view name);

// The class of the camera of the user whose SID has this string form. False for a text that is not
// ASCII (no SID's string form is): then no class.
bool UserSourceClassId(std::wstring_view sidText, Uuid& classId);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case: the form of the registry's class keys
// and of StringFromGUID2.
std::wstring UuidRegistryText(const Uuid& id);

#endif
