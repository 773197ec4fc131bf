// The feed as the Media Foundation camera opens it (FeedOpener::OfConsoleUser), against feeds of the
// real producer library and the system's own session information. A test process runs in a user's
// session (Wine puts every process in session 1, the console's), so the session-0 path is shown by
// a reader told it runs in session 0: the name it opens names this session's feed from any session.
#include "camera/session_feed.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/feed_location.h"
#include "camera/feed_reader.h"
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
std::vector<std::uint8_t> ReadFrame(FeedReader& reader) {
    if (reader.State() != VCAM_STATE_RUNNING) return {};
    std::vector<std::uint8_t> frame(kWidth * kHeight * 3 / 2);
    if (!reader.ReadNewestFrame(SameSize(), FrameBuffer::Packed(ScaleMode::Nv12, {kWidth, kHeight}, frame.data(), frame.size()))) return {};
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

// The console session as a test sets it.
std::uint32_t g_console = 1;
std::uint32_t TestConsole() { return g_console; }

// The reader of a service in session 0 (as the Frame Server runs the camera), with the console's
// session as the test sets it.
FeedReader ServiceReader(bool (*isSessionUser)(std::uint32_t, void*) = IsSessionUser) {
    return FeedReader(FeedOpener::OfConsoleUser(SessionFacts{TestConsole, 0, isSessionUser}));
}

TEST(SessionFeed, InAUsersSessionOpensTheFeedOfThatSession) {
    RecordProperty("session", static_cast<int>(ThisSession()));
    RecordProperty("console_session", static_cast<int>(WTSGetActiveConsoleSessionId()));
    FeedReader reader(FeedOpener::OfConsoleUser());
    EXPECT_EQ(reader.State(), 0) << "a feed without a producer";
    EXPECT_FALSE(reader.IsOpen());

    PublishedFeed producer;
    EXPECT_EQ(ReadFrame(reader), producer.Frame());
    EXPECT_EQ(reader.Settings().width, kWidth);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
}

TEST(SessionFeed, AServiceInSessionZeroOpensTheFeedOfTheConsolesSession) {
    g_console = ThisSession();
    ASSERT_NE(g_console, 0u) << "the test needs a user's session";
    FeedReader reader = ServiceReader();
    EXPECT_EQ(reader.State(), 0) << "a feed without a producer";

    PublishedFeed producer;
    EXPECT_EQ(ReadFrame(reader), producer.Frame());
}

// A producer that ended without closing leaves its last frame for as long as a reader holds the
// feed; a reader that a user switch made let go of it finds nothing there any more.
TEST(SessionFeed, AServicesReaderLetsGoOfTheFeedItHoldsWhenAnotherSessionTakesTheConsole) {
    g_console = ThisSession();
    FeedReader reader = ServiceReader();
    {
        VcamFeed* feed = nullptr;
        ASSERT_EQ(vcam_feed_create(kWidth, kHeight, 333333, &feed), VCAM_FEED_OK);
        std::vector<std::uint8_t> frame(kWidth * kHeight * 3 / 2, 0x50);
        ASSERT_EQ(vcam_feed_publish(feed, frame.data(), frame.size()), VCAM_FEED_OK);
        ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
        vcam_feed_detach(feed);
    }
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING) << "the reader holds the ended producer's feed";
    g_console = ThisSession() + 1;
    EXPECT_EQ(reader.State(), 0) << "the feed of the session that left the console is still held";
    EXPECT_FALSE(reader.IsOpen());
    g_console = kNoConsoleSession;
    EXPECT_EQ(reader.State(), 0) << "no one at the console: nothing to show";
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
// does not run as: the session's user is let in, and nobody else. Only a process allowed to own
// objects as another user can create the block: where the system refuses, the test is skipped.
PSID g_otherUser = nullptr;
// What the system would say if the test's session belonged to g_otherUser.
bool OtherUserIsThisSessions(std::uint32_t session, void* sid) {
    return session == ThisSession() && EqualSid(sid, g_otherUser) != FALSE;
}

TEST(SessionFeedTrust, AnOwnerOutsideTheUsualOnesIsTrustedOnlyAsTheConsolesUser) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;SY)(A;;GA;;;BA)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, 65536, VCAM_FEED_NAME);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (mapping == nullptr) GTEST_SKIP() << "the system refused the owner (error " << error << ")";
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &g_otherUser));
    g_console = ThisSession();

    const struct {
        const char* name;
        FeedOpener opener;
        bool opened;
    } cases[] = {
        {"by its plain name: no extra owner", FeedOpener::ByName(), false},
        {"from session 0, the console's user someone else",
         FeedOpener::OfConsoleUser(SessionFacts{TestConsole, 0, IsSessionUser}), false},
        {"from session 0, the console's user the feed's owner",
         FeedOpener::OfConsoleUser(SessionFacts{TestConsole, 0, OtherUserIsThisSessions}), true},
        {"in the user's own session: no extra owner",
         FeedOpener::OfConsoleUser(SessionFacts{TestConsole, ThisSession(), OtherUserIsThisSessions}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedReader reader(c.opener);
        reader.State();
        EXPECT_EQ(reader.IsOpen(), c.opened);
    }
    LocalFree(g_otherUser);
    g_otherUser = nullptr;
    CloseHandle(mapping);
}

}  // namespace
