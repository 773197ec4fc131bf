// Conversions between the UTF-8 the producer's options hold and the UTF-16 of the Windows API.
#ifndef VCAM_TOOLS_WIDE_TEXT_H
#define VCAM_TOOLS_WIDE_TEXT_H

#include <windows.h>

#include <string>

// The first call measures, the second fills. The length is passed explicitly, so n counts no
// terminator. Empty text returns early because the API treats a length of 0 as an error.
inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

inline std::string Utf8FromWide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as length the count includes the terminator: "ab" gives 3, and the string is cut to
    // 2 afterwards. So 1 means empty text and 0 a failed conversion.
    if (n <= 1) return {};
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], n, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(n - 1));
    return narrow;
}

// The system's text for an error code, without the trailing line break.
inline std::string SystemMessage(DWORD error) {
    // FormatMessageW allocates this buffer itself, so it must go back through LocalFree.
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? Utf8FromWide(buffer) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Codes without a system text still give a readable message, such as "error 12345".
    return text.empty() ? "error " + std::to_string(error) : text;
}

#endif
