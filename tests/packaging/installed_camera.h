// What the setup program leaves on a computer, read back the way Windows and its applications read
// it: the install folder, the camera's class keys and filter mapper entries in each registry view,
// the Media Foundation class, the Apps & Features entry, and the deletions waiting for a restart.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace InstallerTest {

// The registry's two views on 64-bit Windows; 32-bit Windows has one, read as View32.
enum class View { View32, View64 };

bool Is64BitWindows();
// The views this Windows has.
std::vector<View> Views();
const char* Name(View view);

// "<the native Program Files>\VostrelanVirtualCamera", where the setup installs.
std::wstring InstallFolder();

std::optional<std::wstring> ReadString(View view, const std::wstring& key, const wchar_t* value);
std::optional<DWORD> ReadDword(View view, const std::wstring& key, const wchar_t* value);
bool KeyExists(View view, const std::wstring& key);
// The strings of a REG_MULTI_SZ value, none when it is missing.
std::vector<std::wstring> ReadStrings(View view, const std::wstring& key, const wchar_t* value);

// HKLM keys of the camera, by registry view.
std::wstring FilterClassKey();        // Software\Classes\CLSID\{filter class}
std::wstring FilterMapperEntryKey();  // the filter's entry in the video input device category
std::wstring MediaSourceClassKey();   // Software\Classes\CLSID\{media source class}
std::wstring UninstallKey();          // the Apps & Features entry

// The DLL the class keys of that view name, or nothing.
std::optional<std::wstring> RegisteredDll(View view);

// Every place that registers the camera, in every view: empty when nothing does.
std::vector<std::wstring> RegistrationsLeft();

// Files and folders: whole paths.
bool Exists(const std::wstring& path);
std::vector<std::wstring> FilesUnder(const std::wstring& folder);  // every file below, recursively
std::uint64_t BytesUnder(const std::wstring& folder);
std::vector<char> ReadFileBytes(const std::wstring& path);

// The files that Windows deletes or renames when it starts next (PendingFileRenameOperations),
// as plain paths.
std::vector<std::wstring> PendingDeletions();

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

}  // namespace InstallerTest
