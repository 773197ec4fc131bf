// The feed as the Media Foundation camera opens it (camera/session_feed.h), against feeds of the
// real producer library and the system's own session information. A test process runs in a user's
// session (Wine puts every process in session 1, the console's), so the session-0 path is shown by
// the name a service would open, which names this session's feed from any session.
#include "camera/session_feed.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/session_feed_name.h"
#include "camera/session_feed_source.h"
#include "sdk/vcam_feed.h"
#include "tests/support/process_user.h"

namespace {

constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;

struct FeedCloser {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};

// A producer of the library with one frame of known bytes published.
class PublishedFeed {
public:
    PublishedFeed() {
        VcamFeed* created = nullptr;
        EXPECT_EQ(vcam_feed_create(kWidth, kHeight, 333333, &created), VCAM_FEED_OK);
        feed_.reset(created);
        frame_.resize(kWidth * kHeight * 3 / 2);
        for (std::size_t i = 0; i < frame_.size(); ++i) frame_[i] = static_cast<std::uint8_t>(i * 13 + 5);
        if (feed_) {
            EXPECT_EQ(vcam_feed_publish(feed_.get(), frame_.data(), frame_.size()), VCAM_FEED_OK);
        }
    }
    const std::vector<std::uint8_t>& Frame() const { return frame_; }

private:
    std::unique_ptr<VcamFeed, FeedCloser> feed_;
    std::vector<std::uint8_t> frame_;
};

ScaleSpec SameSize() {
    ScaleSpec spec = ScaleSpec::For(ScaleMode::Nv12);
    spec.sourceWidth = spec.targetWidth = kWidth;
    spec.sourceHeight = spec.targetHeight = kHeight;
    return spec;
}

// The frame a reader gives, or nothing when it is not running or the read fails.
std::vector<std::uint8_t> ReadFrame(FeedReader* channel) {
    if (FeedState(channel) != VCAM_STATE_RUNNING) return {};
    std::vector<std::uint8_t> frame(kWidth * kHeight * 3 / 2);
    if (!ReadNewestFrame(channel, SameSize(), frame.data())) return {};
    return frame;
}

std::uint32_t ThisSession() {
    DWORD session = 0;
    EXPECT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    return session;
}

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD bytes = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &bytes));
    sid.resize(bytes);
    return sid;
}

TEST(SessionFeed, InAUsersSessionOpensTheFeedOfThatSession) {
    RecordProperty("session", static_cast<int>(ThisSession()));
    RecordProperty("console_session", static_cast<int>(WTSGetActiveConsoleSessionId()));
    EXPECT_EQ(OpenSessionFeed(), nullptr) << "a feed without a producer";

    PublishedFeed producer;
    UniqueFeedReader reader = OpenSessionFeed();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReadFrame(reader.get()), producer.Frame());
}

TEST(SessionFeed, TheNameAServiceInSessionZeroOpensIsThisSessionsFeed) {
    const std::uint32_t session = ThisSession();
    ASSERT_NE(session, 0u) << "the test needs a user's session";
    const SessionFeedLocation location = LocateSessionFeed(0, session);
    ASSERT_TRUE(location.otherSession);
    const auto open = [&] {
        return OpenFeed(location.objectName.c_str(),
                                [&](void* owner) { return IsSessionUser(location.session, owner); });
    };
    EXPECT_EQ(open(), nullptr) << "a feed without a producer";

    PublishedFeed producer;
    UniqueFeedReader reader = open();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReadFrame(reader.get()), producer.Frame());
}

TEST(SessionFeed, TheSourceOpensTheFeedWhenLookedAtAndLetsGoWhenClosed) {
    SessionFeedSource source;
    EXPECT_NE(source.State(), VCAM_STATE_RUNNING);
    PublishedFeed producer;
    ASSERT_EQ(source.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(source.Settings().width, kWidth);
    std::vector<std::uint8_t> frame(producer.Frame().size());
    ASSERT_TRUE(source.ReadNewestFrame(SameSize(), frame.data()));
    EXPECT_EQ(frame, producer.Frame());
    source.Close();
}

// The console session as a test sets it.
std::uint32_t g_console = 1;
std::uint32_t TestConsole() { return g_console; }

// A producer that ended without closing leaves its last frame for as long as a reader holds the
// feed; a reader that a user switch made let go of it finds nothing there any more.
TEST(SessionFeed, TheSourceLetsGoOfTheFeedItHoldsWhenAnotherSessionTakesTheConsole) {
    g_console = 1;
    SessionFeedSource source(TestConsole);
    {
        VcamFeed* feed = nullptr;
        ASSERT_EQ(vcam_feed_create(kWidth, kHeight, 333333, &feed), VCAM_FEED_OK);
        std::vector<std::uint8_t> frame(kWidth * kHeight * 3 / 2, 0x50);
        ASSERT_EQ(vcam_feed_publish(feed, frame.data(), frame.size()), VCAM_FEED_OK);
        ASSERT_EQ(source.State(), VCAM_STATE_RUNNING);
        vcam_feed_detach(feed);
    }
    EXPECT_EQ(source.State(), VCAM_STATE_RUNNING) << "the reader holds the ended producer's feed";
    g_console = 2;
    EXPECT_EQ(source.State(), 0) << "the feed of the session that left the console is still held";
    source.Close();
}

TEST(SessionUser, IsTheUserLoggedOnToThatSessionAlone) {
    std::vector<BYTE> user = VcamTest::ProcessUserSid();
    ASSERT_FALSE(user.empty());
    std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
    std::vector<BYTE> localService = WellKnown(WinLocalServiceSid);
    const struct {
        const char* name;
        std::uint32_t session;
        void* sid;
        bool expected;
    } cases[] = {
        {"this process's user in its session", ThisSession(), user.data(), true},
        {"SYSTEM", ThisSession(), system.data(), false},
        {"Local Service", ThisSession(), localService.data(), false},
        {"no SID", ThisSession(), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSessionUser(c.session, c.sid), c.expected);
    }
}

// Trust. A feed in another session is created by that session's user, whom the reader in session 0
// does not run as: the extra test lets that one owner in, and nobody else. Only a process allowed to
// own objects as another user can create the block: where the system refuses, the test is skipped.
TEST(SessionFeedTrust, AnOwnerOutsideTheUsualOnesIsTrustedOnlyWhenTheTestSaysSo) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;SY)(A;;GA;;;BA)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, 65536, VCAM_FEED_NAME);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (mapping == nullptr) GTEST_SKIP() << "the system refused the owner (error " << error << ")";
    PSID other = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &other));

    const struct {
        const char* name;
        TrustedOwnerTest alsoTrusted;
        bool opened;
    } cases[] = {
        {"no extra owner", {}, false},
        {"an extra owner who is someone else", [&](void* sid) { return IsSessionUser(ThisSession(), sid); }, false},
        {"the feed's owner", [&](void* sid) { return EqualSid(sid, other) != FALSE; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenFeed(VCAM_FEED_NAME, c.alsoTrusted) != nullptr, c.opened);
    }
    LocalFree(other);
    CloseHandle(mapping);
}

}  // namespace
