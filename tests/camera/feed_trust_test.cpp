// The camera against feeds of every kind of security, made for real in the prefix: it opens only
// a feed that nobody but its owner, SYSTEM and the administrators may write, labelled no lower
// than what the host trusts. (Wine 8 runs every test at high integrity and enforces no label, so
// only the reading of the label is shown here; camera_feed_trust_rules_test has the rule for every
// host level.)
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unique_handle.h"
#include "camera/feed_reader.h"
#include "sdk/vcam_feed.h"

namespace {

using Base::UniqueHandle;

// A mapping of the feed's name with the security an SDDL text gives (none: the creator's default).
// Every list lets the administrators in, which the test process is a member of under Wine and as an
// administrator on Windows.
// kNullAccessList gives a null access list, which lets everybody in: Wine 8's SDDL reader makes
// "D:NO_ACCESS_CONTROL" an empty list instead, which lets nobody in.
constexpr wchar_t kNullAccessList[] = L"null";

UniqueHandle MakeFeed(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_DESCRIPTOR nullList;
    if (sddl == kNullAccessList) {
        InitializeSecurityDescriptor(&nullList, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&nullList, TRUE, nullptr, FALSE);
    } else if (sddl != nullptr &&
               !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        ADD_FAILURE() << "SDDL not understood: " << GetLastError();
        return UniqueHandle();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sddl == kNullAccessList ? &nullList : descriptor, FALSE};
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, sddl != nullptr ? &attributes : nullptr,
                                            PAGE_READWRITE, 0, 65536, VCAM_FEED_NAME));
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    EXPECT_TRUE(mapping) << error;
    EXPECT_NE(error, DWORD(ERROR_ALREADY_EXISTS)) << "a feed is left over from elsewhere";
    return mapping;
}

// Whether a camera's reader, looking as a capture application's camera looks, opens the feed.
bool CameraOpensTheFeed() {
    FeedReader reader;
    reader.State();
    return reader.IsOpen();
}

TEST(FeedTrust, OnlyFeedsThatNobodyElseMayWriteAndNotMadeBelowTheHostAreOpened) {
    const struct {
        const char* name;
        const wchar_t* sddl;
        bool opened;
    } cases[] = {
        {"SYSTEM and the administrators may write", L"D:(A;;GA;;;SY)(A;;GA;;;BA)", true},
        {"everyone may read", L"D:(A;;GA;;;BA)(A;;GR;;;WD)", true},
        {"the default security of the creator", nullptr, true},
        {"labelled medium", L"D:(A;;GA;;;BA)S:(ML;;NWNR;;;ME)", true},
        {"labelled high", L"D:(A;;GA;;;BA)S:(ML;;NW;;;HI)", true},
        {"Everyone: full access", L"D:(A;;GA;;;WD)", false},
        {"another user may write", L"D:(A;;GA;;;BA)(A;;GW;;;S-1-5-21-1-2-3-1001)", false},
        {"the users may change its access list", L"D:(A;;GA;;;BA)(A;;WD;;;BU)", false},
        {"a null access list", kNullAccessList, false},
        {"labelled low", L"D:(A;;GA;;;BA)S:(ML;;NW;;;LW)", false},
        {"labelled untrusted", L"D:(A;;GA;;;BA)S:(ML;;NW;;;S-1-16-0)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueHandle feed = MakeFeed(c.sddl);
        ASSERT_TRUE(feed);
        // The camera's own open: the refusal must be its judgement, not the system's.
        UniqueHandle readable(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, VCAM_FEED_NAME));
        ASSERT_TRUE(readable) << "the system keeps this process out: " << GetLastError();
        EXPECT_EQ(CameraOpensTheFeed(), c.opened);
    }
}

// What the feeding library makes passes, label and Frame Server entry included.
TEST(FeedTrust, TheLibrarysOwnFeedIsOpened) {
    VcamFeed* feed = nullptr;
    ASSERT_EQ(vcam_feed_create(64, 32, 333333, &feed), VCAM_FEED_OK);
    EXPECT_TRUE(CameraOpensTheFeed());
    vcam_feed_close(feed);
}

}  // namespace
