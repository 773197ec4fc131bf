// Text between the system's UTF-16 and the UTF-8 of command lines, messages and logs.
#ifndef VCAM_BASE_UTF8_H
#define VCAM_BASE_UTF8_H

#include <string>

namespace Base {

// The UTF-8 form of UTF-16 text; empty for empty text or text that cannot be converted.
std::string Utf8(const std::wstring& text);

// The UTF-16 form of UTF-8 text; empty for empty text or text that cannot be converted.
std::wstring Utf16(const std::string& text);

}  // namespace Base

#endif
