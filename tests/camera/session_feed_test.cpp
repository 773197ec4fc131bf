// The feed as the Media Foundation cameras open it (FeedOpener::OfOwnSession for the media source's
// own class, FeedOpener::OfUser for a user's camera), against feeds of the real producer library and
// the system's own session information. A test process runs in a user's session (Wine puts every
// process in session 1, the console's, and has no other), so the session-0 path is shown by a reader
// told it runs in session 0 and which sessions there are: the name it opens names this session's
// feed from any session.
#include "camera/session_feed.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/unique_handle.h"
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

// The SID that owns what this process creates, the library's feeds among them: on Windows its user
// (or the administrators, when elevated); Wine 8 names the user's primary group. It stands for the
// user of a camera that is to trust this test's feeds.
std::vector<BYTE> OwnerOfOwnFeeds() {
    VcamFeed* feed = nullptr;
    if (vcam_feed_create(kWidth, kHeight, 333333, &feed) != VCAM_FEED_OK) return {};
    HANDLE mapping = OpenFileMappingW(READ_CONTROL, FALSE, VCAM_FEED_NAME);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<BYTE> sid;
    if (mapping != nullptr && GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                              nullptr, nullptr, &descriptor) == ERROR_SUCCESS && owner != nullptr)
        sid.assign(static_cast<BYTE*>(owner), static_cast<BYTE*>(owner) + GetLengthSid(owner));
    if (descriptor != nullptr) LocalFree(descriptor);
    if (mapping != nullptr) CloseHandle(mapping);
    vcam_feed_close(feed);
    return sid;
}

// The sessions as a test sets them: the console's, and which are active and whose. A session marked
// the user's is the user's whatever SID the camera asks about; the trust test below asks for the
// user it means.
std::uint32_t g_console = 1;
std::vector<SessionOfUser> g_sessions;
std::uint32_t TestConsole() { return g_console; }
bool TestSessions(const void*, std::vector<SessionOfUser>& sessions) {
    sessions = g_sessions;
    return true;
}
SessionFacts ServiceFacts() { return SessionFacts{TestConsole, 0, TestSessions}; }

TEST(SessionFeed, TheCamerasOwnClassInAUsersSessionOpensTheFeedOfThatSession) {
    RecordProperty("session", static_cast<int>(ThisSession()));
    RecordProperty("console_session", static_cast<int>(WTSGetActiveConsoleSessionId()));
    FeedReader reader(FeedOpener::OfOwnSession());
    EXPECT_EQ(reader.State(), 0) << "a feed without a producer";
    EXPECT_FALSE(reader.IsOpen());

    PublishedFeed producer;
    EXPECT_EQ(ReadFrame(reader), producer.Frame());
    EXPECT_EQ(reader.Settings().width, kWidth);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
}

TEST(SessionFeed, TheCamerasOwnClassInSessionZeroOpensNoUsersFeed) {
    g_console = ThisSession();
    g_sessions = {{ThisSession(), true, true}};
    PublishedFeed producer;
    FeedReader reader(FeedOpener::OfOwnSession(ServiceFacts()));
    EXPECT_EQ(reader.State(), 0) << "the Frame Server would show it to every user's application";
    EXPECT_FALSE(reader.IsOpen());
}

TEST(SessionFeed, AUsersCameraInSessionZeroOpensTheFeedOfASessionWhereTheUserIsPresent) {
    const std::vector<BYTE> user = OwnerOfOwnFeeds();
    ASSERT_FALSE(user.empty());
    const std::uint32_t self = ThisSession(), other = ThisSession() + 1;
    ASSERT_NE(self, 0u) << "the test needs a user's session";
    const struct {
        const char* name;
        std::uint32_t console;
        std::vector<SessionOfUser> sessions;
        bool shown;
    } cases[] = {
        {"the user at the console", self, {{self, true, true}, {other, false, false}}, true},
        {"the user in a remote session, another user at the console", other, {{self, true, true}, {other, true, false}},
         true},
        {"another user at the console, the user switched away", other,
         {{self, false, true}, {other, true, false}}, false},
        {"the user's session at the console is another user's", self, {{self, true, false}}, false},
        {"no one at the console, the user switched away", kNoConsoleSession, {{self, false, true}}, false},
    };
    PublishedFeed producer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_console = c.console;
        g_sessions = c.sessions;
        FeedReader reader(FeedOpener::OfUser(user.data(), ServiceFacts()));
        EXPECT_EQ(ReadFrame(reader) == producer.Frame(), c.shown);
        EXPECT_EQ(reader.IsOpen(), c.shown);
    }
}

// A producer that ended without closing leaves its last frame for as long as a reader holds the
// feed; a reader that a user switch made let go of it finds nothing there any more.
TEST(SessionFeed, AUsersCameraLetsGoOfTheFeedItHoldsWhenTheUserSwitchesAway) {
    const std::vector<BYTE> user = OwnerOfOwnFeeds();
    ASSERT_FALSE(user.empty());
    g_console = ThisSession();
    g_sessions = {{ThisSession(), true, true}, {ThisSession() + 1, false, false}};
    FeedReader reader(FeedOpener::OfUser(user.data(), ServiceFacts()));
    {
        VcamFeed* feed = nullptr;
        ASSERT_EQ(vcam_feed_create(kWidth, kHeight, 333333, &feed), VCAM_FEED_OK);
        std::vector<std::uint8_t> frame(kWidth * kHeight * 3 / 2, 0x50);
        ASSERT_EQ(vcam_feed_publish(feed, frame.data(), frame.size()), VCAM_FEED_OK);
        ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
        vcam_feed_detach(feed);
    }
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING) << "the reader holds the ended producer's feed";
    // Fast user switching: another user's session takes the console, the user's is disconnected.
    g_console = ThisSession() + 1;
    g_sessions = {{ThisSession(), false, true}, {ThisSession() + 1, true, false}};
    EXPECT_EQ(reader.State(), 0) << "the feed of the user who switched away is still held";
    EXPECT_FALSE(reader.IsOpen());
    g_console = kNoConsoleSession;
    EXPECT_EQ(reader.State(), 0) << "no one at the console: nothing to show";
}

TEST(SessionFeed, TheSystemListsThisSessionWithItsUser) {
    const std::vector<BYTE> user = VcamTest::ProcessUserSid();
    ASSERT_FALSE(user.empty());
    std::vector<SessionOfUser> sessions;
    ASSERT_TRUE(ListSessions(user.data(), sessions));
    // Wine 8's WTSEnumerateSessionsW is a stub that lists none (docs/wine-notes.md).
    if (sessions.empty()) GTEST_SKIP() << "the system lists no session";
    const auto self = std::find_if(sessions.begin(), sessions.end(),
                                   [](const SessionOfUser& s) { return s.id == ThisSession(); });
    ASSERT_NE(self, sessions.end());
    EXPECT_TRUE(self->active);
    EXPECT_TRUE(self->isUser);
    std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
    ASSERT_TRUE(ListSessions(system.data(), sessions));
    for (const SessionOfUser& session : sessions) EXPECT_FALSE(session.isUser) << session.id;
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
// does not run as: a user's camera lets in that user, and nobody else, not even the account it runs
// as. Only a process allowed to own objects as another user can create the feed: where the system
// refuses, the test is skipped.
TEST(SessionFeedTrust, AUsersCameraTrustsThatUserAloneAsTheFeedsOwner) {
    const std::vector<BYTE> self = OwnerOfOwnFeeds();
    ASSERT_FALSE(self.empty());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;SY)(A;;GA;;;BA)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &security, PAGE_READWRITE, 0, 65536, VCAM_FEED_NAME);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (mapping == nullptr) GTEST_SKIP() << "the system refused the owner (error " << error << ")";
    const Base::UniqueHandle closeMapping(mapping);
    PSID otherUser = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &otherUser));
    const Base::UniqueLocalMemory freeOtherUser(otherUser);
    g_console = ThisSession();
    g_sessions = {{ThisSession(), true, true}};

    const struct {
        const char* name;
        FeedOpener opener;
        bool opened;
    } cases[] = {
        {"by its plain name: its owner is not this process's user", FeedOpener::ByName(), false},
        {"the camera's own class in this session: the same", FeedOpener::OfOwnSession(), false},
        {"the camera of the feed's owner", FeedOpener::OfUser(otherUser, ServiceFacts()), true},
        {"the camera of this process's user", FeedOpener::OfUser(self.data(), ServiceFacts()), false},
        {"a camera for no valid SID", FeedOpener::OfUser(nullptr, ServiceFacts()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedReader reader(c.opener);
        reader.State();
        EXPECT_EQ(reader.IsOpen(), c.opened);
    }
}

}  // namespace
