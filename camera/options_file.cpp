#include "camera/options_file.h"

#include <windows.h>

#include "base/file_bytes.h"
#include "base/unique_handle.h"
#include "camera/options_trust_rules.h"
#include "sdk/trust/feed_object.h"

namespace {

// The machine's ProgramData as the profile list names it ("%SystemDrive%\ProgramData"), expanded;
// empty when it cannot be had. The camera DLL may not load shell32 for SHGetKnownFolderPath, which
// reads this very value.
std::wstring ProgramDataFolder() {
    Base::UniqueHkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return {};
    wchar_t value[MAX_PATH + 1] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), L"ProgramData", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    wchar_t expanded[MAX_PATH + 1] = {};
    const DWORD length = ExpandEnvironmentStringsW(value, expanded, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH + 1 || expanded[0] == L'\0') return {};
    std::wstring folder(expanded);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Who may change the open file, by the rules; the reason it is not trusted, or empty.
std::string UntrustedBecause(HANDLE file) {
    VcamSecurityFacts facts;
    VcamSid user, owner;
    if (!vcam_read_object_security(file, &facts) || !vcam_read_process_owners(&user, &owner))
        return "the file's access list cannot be read, so the camera does not use it";
    const OptionsFileTrust trust = JudgeOptionsFileSecurity(facts, user, owner);
    return trust == OptionsFileTrust::Trusted ? std::string() : DescribeOptionsFileTrust(trust);
}

}  // namespace

std::wstring OptionsFolder() {
    const std::wstring programData = ProgramDataFolder();
    return programData.empty() ? std::wstring() : programData + L"\\" + kOptionsFolderName;
}

std::wstring OptionsFilePath() {
    const std::wstring folder = OptionsFolder();
    return folder.empty() ? std::wstring() : folder + L"\\" + kOptionsFileName;
}

FileFacts ReadOptionsFile(const std::wstring& path) {
    FileFacts facts;
    if (path.empty()) return facts;  // no ProgramData: as if there were no file
    std::vector<std::uint8_t> bytes;
    std::string untrusted;
    DWORD openError = ERROR_SUCCESS;
    const Base::FileRead read = Base::ReadFileBytes(path.c_str(), kOptionsTextMaxBytes, bytes, facts.size,
                                                    [&](HANDLE file) {
                                                        untrusted = UntrustedBecause(file);
                                                        return untrusted.empty();
                                                    });
    if (read == Base::FileRead::Unreadable) openError = GetLastError();
    switch (read) {
        case Base::FileRead::Missing: facts.state = FileFacts::State::Missing; break;
        case Base::FileRead::TooLarge: facts.state = FileFacts::State::TooLarge; break;
        case Base::FileRead::Refused:
            facts.state = FileFacts::State::Untrusted;
            facts.problem = untrusted;
            break;
        case Base::FileRead::Unreadable:
            facts.state = FileFacts::State::Unreadable;
            facts.problem = "the file cannot be read";
            if (openError != ERROR_SUCCESS) facts.problem += " (error " + std::to_string(openError) + ")";
            break;
        case Base::FileRead::Read:
            facts.state = FileFacts::State::Read;
            facts.text.assign(bytes.begin(), bytes.end());
            break;
    }
    return facts;
}
