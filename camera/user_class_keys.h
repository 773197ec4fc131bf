// The registration of the users' Windows 11 cameras (camera/user_class_id.h): one COM class per
// user, under HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{user's class} in the 64-bit view, as the
// media source's own class is registered (the Frame Server runs 64-bit, as Local Service, and reads
// the machine's classes only). Each names the same server as the media source's own class and, in
// its value UserSid, the user's SID. HKEY_LOCAL_MACHINE\Software\VostrelanVirtualCamera\Users
// lists the users (one value per SID, the account's name as data for people reading the registry),
// so that a new registration of the DLL can point every user's class at itself and its removal can
// remove them all; it lies outside the media source's class key, which a failed registration
// deletes. Written by an administrator (vcam-camera --add-user, the installer) and read by the
// DLL's class factory. Windows only.
#ifndef VCAM_CAMERA_USER_CLASS_KEYS_H
#define VCAM_CAMERA_USER_CLASS_KEYS_H

#include <windows.h>

#include <string>
#include <vector>

// The value of a user's class key that names the user's SID, in its string form.
inline constexpr wchar_t kUserSidValue[] = L"UserSid";
// The key that lists the users, under HKEY_LOCAL_MACHINE (64-bit view), and the product's key above it.
inline constexpr wchar_t kProductKey[] = L"Software\\VostrelanVirtualCamera";
inline constexpr wchar_t kUsersKey[] = L"Software\\VostrelanVirtualCamera\\Users";

// The string form of the SID that text names, as the system writes it (ConvertSidToStringSidW), or
// empty when text names no SID: every writing of one SID gives one class.
std::wstring CanonicalSidText(const std::wstring& text);

// The class of the camera of the user whose SID has that string form, in the registry's form
// ("{...}"), or empty for a text that is no canonical SID's.
std::wstring UserClassText(const std::wstring& sidText);

// The file that a class's registration names as its server (InprocServer32's default value,
// environment variables expanded), in the 64-bit view; empty when there is none.
std::wstring RegisteredServer(const std::wstring& classText);

// Writes the class keys of the user's camera (its description naming the account, UserSid,
// InprocServer32 naming dllPath with ThreadingModel Both) and lists the user. False when any key or
// value cannot be written: a class of half would list a camera that cannot start.
bool WriteUserClass(const std::wstring& sidText, const std::wstring& account, const std::wstring& dllPath);

// Deletes the user's class keys and the user's entry in the list: true when both are gone
// afterwards, whether or not they were there.
bool DeleteUserClass(const std::wstring& sidText);

struct ListedUser {
    std::wstring sid;      // its string form, as listed
    std::wstring account;  // as it was when the user was added
};
// The users the list names; none when there is no list.
std::vector<ListedUser> ListedUsers();

// Deletes the list, and the product's key when nothing else is left in it: true when the list is
// gone afterwards.
bool DeleteUserList();

// Whether classId is the class of a user's camera that dllPath serves: its key exists, its
// InprocServer32 names dllPath (compared without regard to case), and its UserSid value names a
// SID whose class is classId. That SID's string form goes into sidText then.
bool FindUserClass(const GUID& classId, const std::wstring& dllPath, std::wstring& sidText);

#endif
