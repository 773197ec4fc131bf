// Why the camera did not use a text file it read (the settings file beside the DLL, the options):
// where in the file and what was wrong, for a person (vcam-camera --status) and for scripts. Pure
// logic: no platform headers.
#ifndef VCAM_CAMERA_TEXT_REFUSAL_H
#define VCAM_CAMERA_TEXT_REFUSAL_H

#include <cstddef>
#include <string>
#include <string_view>

struct TextRefusal {
    int line = 0;    // 1-based; 0 for the file as a whole
    int column = 0;  // 1-based, in bytes from the line's start; 0 for the line as a whole
    std::string reason;
};

// The line and column of the byte at offset (the end of the text when offset is past it), each
// line ending at a line feed.
TextRefusal RefusalAt(std::string_view text, std::size_t offset, std::string reason);

// "line 2, column 7: <reason>", "line 2: <reason>" or "<reason>".
std::string DescribeTextRefusal(const TextRefusal& refusal);

// The character at offset as a message names it: 'x', "a blank", "a tab", "a line break", "a zero
// byte", "byte 0xE9", or "the end of the text".
std::string DescribeCharacterAt(std::string_view text, std::size_t offset);

#endif
