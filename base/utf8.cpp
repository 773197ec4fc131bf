/*
 * Converts with two calls each way: the first measures the result, the second fills a string of
 * that size.
 */
#include "base/utf8.h"

#include <windows.h>

namespace Base {

std::string Utf8(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: "abc" gives 4, empty text 1, a failure 0.
    if (bytes <= 1) return {};
    std::string narrow(bytes - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

std::wstring Utf16(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 1) return {};
    std::wstring wide(units - 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), units);
    return wide;
}

}  // namespace Base
