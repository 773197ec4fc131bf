// The user this test process runs as, for tests that create objects owned by someone or check
// who is trusted.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace VcamTest {

// The user's SID as bytes; empty when the token cannot be read.
inline std::vector<BYTE> ProcessUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    alignas(void*) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD bytes = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes) != FALSE;
    CloseHandle(token);
    if (!read) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

// The same SID in its string form ("S-1-5-21-..."), as security descriptor strings name owners;
// empty when the token cannot be read.
inline std::wstring ProcessUserSidString() {
    std::vector<BYTE> sid = ProcessUserSid();
    wchar_t* text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidW(sid.data(), &text)) return {};
    const std::wstring result = text;
    LocalFree(text);
    return result;
}

}  // namespace VcamTest
