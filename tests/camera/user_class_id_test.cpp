// The class of one user's Windows 11 camera: the name-based UUID (version 5, SHA-1) of the user's
// SID string in the namespace of the media source's class.
#include "camera/user_class_id.h"

#include <gtest/gtest.h>

namespace {

// The namespaces of RFC 4122's appendix C.
constexpr Uuid kDnsNamespace = {
    {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
constexpr Uuid kUrlNamespace = {
    {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

TEST(NameBasedUuid, GivesThePublishedVersion5Uuids) {
    // The version 5 example of RFC 9562 (appendix A.4), and the same derivation in the URL namespace.
    EXPECT_EQ(UuidRegistryText(NameBasedUuid(kDnsNamespace, "www.example.com")),
              L"{2ED6657D-E927-568B-95E1-2665A8AEA6A2}");
    EXPECT_EQ(UuidRegistryText(NameBasedUuid(kUrlNamespace, "http://www.example.com/")),
              L"{FCDE3C85-2270-590F-9E7C-EE003D65E0E2}");
}

TEST(NameBasedUuid, SetsTheVersionAndTheVariantWhateverTheDigest) {
    for (const char* name : {"", "a", "S-1-5-18", "S-1-5-21-1004336348-1177238915-682003330-1001"}) {
        const Uuid id = NameBasedUuid(kMediaSourceClassUuid, name);
        EXPECT_EQ(id.bytes[6] >> 4, 5) << name;
        EXPECT_EQ(id.bytes[8] >> 6, 2) << name;
    }
}

TEST(UserSourceClassId, IsTheUuidOfTheSidStringInTheMediaSourcesNamespace) {
    const struct {
        const wchar_t* sid;
        const wchar_t* classId;
    } cases[] = {
        {L"S-1-5-21-1004336348-1177238915-682003330-1001", L"{B2EFA07A-E6AD-5AE4-85F4-38F19DB82587}"},
        {L"", L"{F5D72B89-A791-5E7D-8F53-838F1F4C4234}"},
    };
    for (const auto& c : cases) {
        Uuid id;
        ASSERT_TRUE(UserSourceClassId(c.sid, id));
        EXPECT_EQ(UuidRegistryText(id), c.classId);
    }
    // Every user's class is its own, and none is the media source's own.
    Uuid first, second;
    ASSERT_TRUE(UserSourceClassId(L"S-1-5-21-1-2-3-1001", first));
    ASSERT_TRUE(UserSourceClassId(L"S-1-5-21-1-2-3-1002", second));
    EXPECT_NE(first, second);
    EXPECT_NE(first, kMediaSourceClassUuid);
}

TEST(UserSourceClassId, RefusesATextThatIsNoSidsStringForm) {
    Uuid id;
    EXPECT_FALSE(UserSourceClassId(L"S-1-5-21-\u00e9", id));
    EXPECT_FALSE(UserSourceClassId(std::wstring(L"S-1-5\0-18", 9), id)) << "an embedded terminator";
}

TEST(UuidRegistryText, IsTheRegistrysFormOfTheMediaSourcesClass) {
    EXPECT_EQ(UuidRegistryText(kMediaSourceClassUuid), L"{18C49092-7F52-476A-A7EC-4394A1CEF094}");
}

}  // namespace
