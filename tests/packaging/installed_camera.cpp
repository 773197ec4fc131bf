/*
 * Reads back from the registry and the disk what an install left, and changes neither. Registry
 * questions go through Open, which picks the 32-bit or 64-bit view, and mostly through ReadValue,
 * which gives raw bytes and a type; the typed readers then accept only the types they are for. Key
 * builders turn class ids into HKLM paths, and RegistrationsLeft combines them with KeyExists to
 * name whatever is still registered. File questions about a folder rest on FilesUnder, whose list
 * BytesUnder sums. Failures come back as empty results, so a caller cannot tell a missing item
 * from an unreadable one.
 */
#include "tests/packaging/installed_camera.h"

#include <objbase.h>
#include <uuids.h>

#include <fstream>
#include <iterator>

#include "base/unique_handle.h"
#include "base/utf8.h"
#include "camera/class_ids.h"
#include "camera/user_class_id.h"
#include "tests/support/process_user.h"

namespace InstallerTest {

namespace {

using RegistryKey = Base::UniqueResource<Base::RegistryKeyTraits>;

// Without an explicit flag the view would follow the bitness of this program, and the two views
// could not be compared.
REGSAM ViewFlag(View view) { return view == View::View64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

RegistryKey Open(View view, const std::wstring& key) {
    RegistryKey opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | ViewFlag(view), opened.Receive()) !=
        ERROR_SUCCESS) {
        return RegistryKey();
    }
    return opened;
}

// The value's type and bytes, when it is there.
std::optional<std::vector<BYTE>> ReadValue(View view, const std::wstring& key, const wchar_t* value, DWORD& type) {
    RegistryKey opened = Open(view, key);
    if (!opened) return std::nullopt;
    DWORD bytes = 0;
    // The first query passes no buffer and only learns the type and size. A null value name reads
    // the key's default value.
    if (RegQueryValueExW(opened.Get(), value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    // Two extra zero characters end the data even when the stored string lacks its terminator, so
    // the readers can treat it as text. The returned size therefore includes this padding.
    std::vector<BYTE> data(bytes + sizeof(wchar_t) * 2, 0);
    if (RegQueryValueExW(opened.Get(), value, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return data;
}

std::wstring GuidText(const GUID& guid) {
    // A GUID in braces is 38 characters, 39 with its terminator.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // For a value that does not fit, the call returns the size needed, which is at least MAX_PATH;
    // that case gives an empty string, as a missing variable does.
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

bool Is64BitWindows() {
    BOOL wow64 = FALSE;
    // A 64-bit process proves 64-bit Windows; a 32-bit one has to ask whether it runs under WOW64.
    return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

std::vector<View> Views() {
    return Is64BitWindows() ? std::vector<View>{View::View64, View::View32} : std::vector<View>{View::View32};
}

const char* Name(View view) { return view == View::View64 ? "64-bit view" : "32-bit view"; }

std::wstring InstallFolder() {
    // A 32-bit program on 64-bit Windows has the 32-bit Program Files as %ProgramFiles%.
    const std::wstring native = Environment(L"ProgramW6432");
    // ProgramW6432 is absent on 32-bit Windows, where ProgramFiles is already the native folder.
    return (native.empty() ? Environment(L"ProgramFiles") : native) + L"\\VostrelanVirtualCamera";
}

std::optional<std::wstring> ReadString(View view, const std::wstring& key, const wchar_t* value) {
    DWORD type = 0;
    const auto data = ReadValue(view, key, value, type);
    // REG_EXPAND_SZ text is returned as stored, with any %NAME% in it unexpanded.
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    return std::wstring(reinterpret_cast<const wchar_t*>(data->data()));
}

std::optional<DWORD> ReadDword(View view, const std::wstring& key, const wchar_t* value) {
    DWORD type = 0;
    const auto data = ReadValue(view, key, value, type);
    if (!data || type != REG_DWORD || data->size() < sizeof(DWORD)) return std::nullopt;
    return *reinterpret_cast<const DWORD*>(data->data());
}

std::vector<std::wstring> ReadStrings(View view, const std::wstring& key, const wchar_t* value) {
    DWORD type = 0;
    const auto data = ReadValue(view, key, value, type);
    std::vector<std::wstring> strings;
    if (!data || type != REG_MULTI_SZ) return strings;
    const auto* text = reinterpret_cast<const wchar_t*>(data->data());
    const size_t units = data->size() / sizeof(wchar_t);
    // Empty strings come in pairs with the deletions (a deletion is a rename to nothing).
    for (size_t start = 0; start < units;) {
        // Reads on past empty strings to the end of the data, where a usual REG_MULTI_SZ reader
        // would stop at the first one. The characters a, NUL, NUL, b, NUL give "a", "" and "b";
        // the empty strings made by the closing NULs and the padding are dropped below.
        const std::wstring one(text + start);
        strings.push_back(one);
        start += one.size() + 1;
    }
    while (!strings.empty() && strings.back().empty()) strings.pop_back();
    return strings;
}

// The handle is a temporary and closes as the function returns. A key that exists but refuses
// KEY_READ counts as absent.
bool KeyExists(View view, const std::wstring& key) { return static_cast<bool>(Open(view, key)); }

std::wstring FilterClassKey() { return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_VostrelanVirtualCamera); }

std::wstring FilterMapperEntryKey() {
    return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" +
           GuidText(CLSID_VostrelanVirtualCamera);
}

std::wstring MediaSourceClassKey() { return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_VostrelanMediaSource); }

std::wstring UninstallKey() {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VostrelanVirtualCamera";
}

std::optional<std::wstring> RegisteredDll(View view) {
    // The default value of InprocServer32 holds the DLL's path, hence the null value name.
    return ReadString(view, FilterClassKey() + L"\\InprocServer32", nullptr);
}

// The class of the Windows 11 camera of the user this test runs as, who is the one at the console
// that the setup registers.
std::wstring OwnUserClassKey() {
    Uuid id;
    const std::wstring sid = VcamTest::ProcessUserSidString();
    return !sid.empty() && UserSourceClassId(sid, id) ? L"Software\\Classes\\CLSID\\" + UuidRegistryText(id)
                                                      : std::wstring();
}

std::vector<std::wstring> RegistrationsLeft() {
    std::vector<std::wstring> left;
    for (View view : {View::View64, View::View32}) {
        // 32-bit Windows has one view, so asking for the other as well could list the same key
        // twice.
        if (view == View::View64 && !Is64BitWindows()) continue;
        for (const std::wstring& key : {FilterClassKey(), FilterMapperEntryKey(), MediaSourceClassKey()}) {
            if (KeyExists(view, key)) left.push_back(key + L" (" + Widen(Name(view)) + L")");
        }
    }
    if (Is64BitWindows()) {
        // What vcam-camera --setup registers for the computer: the users' list, the user's class and
        // the sign-in entry.
        for (const std::wstring& key : {std::wstring(L"Software\\VostrelanVirtualCamera"), OwnUserClassKey()}) {
            // OwnUserClassKey is empty when the user's SID or class id cannot be had. Opening an
            // empty subkey name opens HKLM itself, so without the check it would be reported as a
            // registration.
            if (!key.empty() && KeyExists(View::View64, key)) left.push_back(key + L" (64-bit)");
        }
        // The Run key belongs to Windows and exists anyway, so the value is what counts here.
        if (ReadString(View::View64, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"VostrelanVirtualCamera"))
            left.push_back(L"the sign-in entry Run\\VostrelanVirtualCamera");
    }
    return left;
}

// True for folders as well as files; any failure to read the attributes counts as not existing.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Folders are entered but not listed themselves, so a tree of empty folders gives an empty list.
std::vector<std::wstring> FilesUnder(const std::wstring& folder) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::wstring name = found.cFileName;
        // Following these two entries would make the recursion walk the same folder or its parent
        // without end.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::wstring& below : FilesUnder(path)) files.push_back(below);
        } else {
            files.push_back(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

std::uint64_t BytesUnder(const std::wstring& folder) {
    std::uint64_t total = 0;
    for (const std::wstring& file : FilesUnder(folder)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301. Files whose attributes cannot be read
            // add nothing.
            total += (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        }
    }
    return total;
}

std::vector<char> ReadFileBytes(const std::wstring& path) {
    // Binary mode keeps line ends and all other bytes as they are, which the frame size checks
    // need. A missing file gives no bytes, so a caller can poll for one not yet written.
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> files;
    const View view = Is64BitWindows() ? View::View64 : View::View32;
    const auto operations = ReadStrings(view, L"System\\CurrentControlSet\\Control\\Session Manager",
                                        L"PendingFileRenameOperations");
    // Pairs of (file, new name); a deletion has an empty new name. Names carry the \??\ prefix.
    for (size_t i = 0; i < operations.size(); i += 2) {
        // ReadStrings drops trailing empty strings, so a deletion at the very end has lost its
        // empty partner: {file} alone still counts as a deletion. Pairs with a new name are
        // renames and are skipped.
        const bool deletion = i + 1 >= operations.size() || operations[i + 1].empty();
        if (!deletion) continue;
        std::wstring file = operations[i];
        // The prefix is four characters; without it the path can be compared with ordinary ones.
        if (file.compare(0, 4, L"\\??\\") == 0) file.erase(0, 4);
        files.push_back(file);
    }
    return files;
}

std::string Narrow(const std::wstring& text) { return Base::Utf8(text); }

std::wstring Widen(const std::string& text) { return Base::Utf16(text); }

}  // namespace InstallerTest
