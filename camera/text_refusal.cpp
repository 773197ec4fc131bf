#include "camera/text_refusal.h"

#include <cstdio>

TextRefusal RefusalAt(std::string_view text, std::size_t offset, std::string reason) {
    TextRefusal refusal;
    refusal.line = 1;
    std::size_t lineStart = 0;
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++refusal.line;
            lineStart = i + 1;
        }
    }
    refusal.column = int(end - lineStart) + 1;
    refusal.reason = std::move(reason);
    return refusal;
}

std::string DescribeTextRefusal(const TextRefusal& refusal) {
    std::string where;
    if (refusal.line > 0) {
        where = "line " + std::to_string(refusal.line);
        if (refusal.column > 0) where += ", column " + std::to_string(refusal.column);
        where += ": ";
    }
    return where + refusal.reason;
}

std::string DescribeCharacterAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return "the end of the text";
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    switch (c) {
        case ' ': return "a blank";
        case '\t': return "a tab";
        case '\n':
        case '\r': return "a line break";
        case '\0': return "a zero byte";
        default: break;
    }
    if (c > ' ' && c < 0x7F) return std::string("'") + char(c) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
    return hex;
}
