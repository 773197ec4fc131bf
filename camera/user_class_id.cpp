#include "camera/user_class_id.h"

#include <vector>

#include "sdk/trust/service_sid.h"

Uuid NameBasedUuid(const Uuid& nameSpace, std::string_view name) {
    std::vector<std::uint8_t> hashed(nameSpace.bytes.begin(), nameSpace.bytes.end());
    hashed.insert(hashed.end(), name.begin(), name.end());
    std::uint8_t digest[20];
    vcam_sha1(hashed.data(), hashed.size(), digest);
    Uuid id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = digest[i];
    id.bytes[6] = std::uint8_t((id.bytes[6] & 0x0F) | 0x50);  // version 5
    id.bytes[8] = std::uint8_t((id.bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    return id;
}

bool UserSourceClassId(std::wstring_view sidText, Uuid& classId) {
    std::string ascii;
    ascii.reserve(sidText.size());
    for (const wchar_t c : sidText) {
        if (c <= 0 || c > 0x7F) return false;
        ascii.push_back(static_cast<char>(c));
    }
    classId = NameBasedUuid(kMediaSourceClassUuid, ascii);
    return true;
}

std::wstring UuidRegistryText(const Uuid& id) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text = L"{";
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
        text += kDigits[id.bytes[i] >> 4];
        text += kDigits[id.bytes[i] & 0x0F];
    }
    return text + L"}";
}
