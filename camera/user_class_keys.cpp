#include "camera/user_class_keys.h"

#include <objbase.h>
#include <sddl.h>

#include <new>

#include "base/unique_handle.h"
#include "camera/class_ids.h"
#include "camera/user_class_id.h"

namespace {

using Base::UniqueHkey;

constexpr wchar_t kClassesPath[] = L"Software\\Classes\\CLSID\\";
constexpr REGSAM kView = KEY_WOW64_64KEY;

std::wstring ClassKeyName(const std::wstring& classText) { return kClassesPath + classText; }
std::wstring UsersKeyName() { return kUsersKey; }

// A string value (REG_SZ, or REG_EXPAND_SZ expanded), or empty.
std::wstring ReadString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > 65536)
        return {};
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
        return {};
    text.resize(wcsnlen(text.c_str(), text.size()));
    if (type == REG_SZ) return text;
    const DWORD chars = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (chars == 0) return {};
    std::wstring expanded(chars, L'\0');
    if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), chars) != chars) return {};
    expanded.resize(chars - 1);
    return expanded;
}

bool WriteString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool CreateKey(HKEY parent, const std::wstring& name, UniqueHkey& key) {
    return RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | kView, nullptr,
                           key.Receive(), nullptr) == ERROR_SUCCESS;
}

bool OpenKey(const std::wstring& name, REGSAM access, UniqueHkey& key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, access | kView, key.Receive()) == ERROR_SUCCESS;
}

}  // namespace

std::wstring CanonicalSidText(const std::wstring& text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) return {};
    const Base::UniqueLocalMemory freeSid(sid);
    wchar_t* canonical = nullptr;
    if (!ConvertSidToStringSidW(sid, &canonical)) return {};
    const Base::UniqueLocalMemory freeText(canonical);
    return canonical;
}

std::wstring UserClassText(const std::wstring& sidText) {
    Uuid classId;
    if (sidText.empty() || CanonicalSidText(sidText) != sidText || !UserSourceClassId(sidText, classId)) return {};
    return UuidRegistryText(classId);
}

std::wstring RegisteredServer(const std::wstring& classText) {
    UniqueHkey server;
    if (!OpenKey(ClassKeyName(classText) + L"\\InprocServer32", KEY_QUERY_VALUE, server)) return {};
    return ReadString(server.Get(), nullptr);
}

bool WriteUserClass(const std::wstring& sidText, const std::wstring& account, const std::wstring& dllPath) {
    const std::wstring classText = UserClassText(sidText);
    if (classText.empty() || dllPath.empty()) return false;
    UniqueHkey classKey, serverKey, users;
    return CreateKey(HKEY_LOCAL_MACHINE, ClassKeyName(classText), classKey) &&
           WriteString(classKey.Get(), nullptr, L"VostrelanVirtualCamera Media Source for " + account) &&
           WriteString(classKey.Get(), kUserSidValue, sidText) &&
           CreateKey(classKey.Get(), L"InprocServer32", serverKey) && WriteString(serverKey.Get(), nullptr, dllPath) &&
           WriteString(serverKey.Get(), L"ThreadingModel", L"Both") &&
           CreateKey(HKEY_LOCAL_MACHINE, UsersKeyName(), users) && WriteString(users.Get(), sidText.c_str(), account);
}

bool DeleteUserClass(const std::wstring& sidText) {
    bool gone = true;
    UniqueHkey users;
    if (OpenKey(UsersKeyName(), KEY_SET_VALUE, users)) {
        const LSTATUS deleted = RegDeleteValueW(users.Get(), sidText.c_str());
        gone = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    }
    const std::wstring classText = UserClassText(sidText);
    if (classText.empty()) return gone;
    UniqueHkey classes;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0,
                                         KEY_READ | KEY_WRITE | DELETE | kView, classes.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) return gone;
    const LSTATUS deleted = opened == ERROR_SUCCESS ? RegDeleteTreeW(classes.Get(), classText.c_str()) : opened;
    return (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) && gone;
}

std::vector<ListedUser> ListedUsers() {
    std::vector<ListedUser> listed;
    UniqueHkey users;
    if (!OpenKey(UsersKeyName(), KEY_QUERY_VALUE, users)) return listed;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256;
        DWORD type = 0;
        if (RegEnumValueW(users.Get(), i, name, &nameChars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        listed.push_back(ListedUser{name, type == REG_SZ ? ReadString(users.Get(), name) : std::wstring()});
    }
    return listed;
}

bool DeleteUserList() {
    const LSTATUS deleted = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUsersKey, kView, 0);
    // Only an empty key goes; one with something else in it stays, and that is no failure.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProductKey, kView, 0);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool FindUserClass(const GUID& classId, const std::wstring& dllPath, std::wstring& sidText) {
    wchar_t classText[40];
    if (StringFromGUID2(classId, classText, 40) == 0) return false;
    UniqueHkey classKey;
    if (!OpenKey(ClassKeyName(classText), KEY_QUERY_VALUE, classKey)) return false;
    const std::wstring sid = ReadString(classKey.Get(), kUserSidValue);
    const std::wstring server = RegisteredServer(classText);
    if (sid.empty() || server.empty() || dllPath.empty() ||
        CompareStringOrdinal(server.c_str(), -1, dllPath.c_str(), -1, TRUE) != CSTR_EQUAL ||
        UserClassText(sid) != classText)
        return false;
    sidText = sid;
    return true;
}
