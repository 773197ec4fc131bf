// The media source as the Frame Server makes it: in session 0, for one user's camera or for the
// media source's own class, with the producers' feeds in users' sessions. Wine runs every process
// in session 1 and has no other, so the test makes session 2's object namespace, puts the user's
// producer there, and tells the source (the product's own, linked in) that it runs in session 0 and
// which sessions there are. A producer of the test's own session stands by at another size: it is
// what a source that opened the wrong session's feed would find.
#include "tests/mf/media_source_support.h"

#include <sddl.h>

#include <string>

#include <vector>

#include "camera/session_feed.h"
#include "mf/media_source.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/other_session.h"

namespace {

using namespace VcamTest;

constexpr std::uint32_t kUserSession = 2;
constexpr std::uint32_t kOtherSession = 1;  // this process's, Wine's only one: another user's, here

uint32_t FeedBytes(int32_t width, int32_t height) {
    return VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2);
}

void StartPublishing(ProducerFeed& producer) {
    producer.FillAllSlots();
    producer.SetCounter(1);
    producer.SetState(VCAM_STATE_RUNNING);
}

// A feed's security as a user's producer gives it: owned by that user, SYSTEM and the
// administrators let in (the test runs as an administrator, and reads it as the Frame Server
// would). Wine lets a test name any owner; Windows lets only the system: there the test skips.
class OwnedBy {
public:
    explicit OwnedBy(const std::wstring& sid) {
        const std::wstring text = L"O:" + sid + L"D:(A;;GA;;;SY)(A;;GA;;;BA)";
        made_ = ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                     nullptr) != FALSE;
        attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
        made_ = made_ && ConvertStringSidToSidW(sid.c_str(), &sid_);
    }
    ~OwnedBy() {
        LocalFree(descriptor_);
        LocalFree(sid_);
    }
    SECURITY_ATTRIBUTES* Attributes() { return made_ ? &attributes_ : nullptr; }
    PSID Sid() const { return sid_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    PSID sid_ = nullptr;
    bool made_ = false;
};

// The sessions as each case sets them.
std::uint32_t g_console = kUserSession;
std::vector<SessionOfUser> g_sessions;
std::uint32_t Console() { return g_console; }
bool Sessions(const void*, std::vector<SessionOfUser>& sessions) {
    sessions = g_sessions;
    return true;
}

// What a source lists and the first frame it delivers.
struct Served {
    std::vector<TypeFacts> listed;
    LONGLONG duration = 0;
    std::vector<uint8_t> frame;
};

Served Serve(const FeedOpener& opener) {
    Served served;
    ComPtr<IMFMediaSourceEx> source;
    EXPECT_EQ(MediaSource::Create(opener, IID_IMFMediaSourceEx, reinterpret_cast<void**>(source.GetAddressOf())), S_OK);
    if (!source) return served;
    const ComPtr<IMFMediaTypeHandler> handler = TypeHandlerOf(source.Get());
    DWORD count = 0;
    if (!handler || FAILED(handler->GetMediaTypeCount(&count))) return served;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IMFMediaType> type;
        EXPECT_EQ(handler->GetMediaTypeByIndex(i, type.GetAddressOf()), S_OK);
        if (type) served.listed.push_back(FactsOf(type.Get()));
    }
    ComPtr<IMFPresentationDescriptor> presentation;
    EXPECT_EQ(source->CreatePresentationDescriptor(presentation.GetAddressOf()), S_OK);
    PROPVARIANT position;
    PropVariantInit(&position);
    EXPECT_EQ(source->Start(presentation.Get(), &GUID_NULL, &position), S_OK);
    EXPECT_EQ(TypeOf(NextEvent(source.Get()).Get()), MESourceStarted);
    ComPtr<IMFMediaEvent> announced = NextEvent(source.Get());
    EXPECT_EQ(TypeOf(announced.Get()), MENewStream);
    const ComPtr<IMFMediaStream> stream = EventObject<IMFMediaStream>(announced.Get());
    if (stream) {
        EXPECT_EQ(TypeOf(NextEvent(stream.Get()).Get()), MEStreamStarted);
        EXPECT_EQ(stream->RequestSample(nullptr), S_OK);
        ComPtr<IMFMediaEvent> delivered = NextEvent(stream.Get());
        EXPECT_EQ(TypeOf(delivered.Get()), MEMediaSample);
        if (const ComPtr<IMFSample> sample = EventObject<IMFSample>(delivered.Get())) {
            sample->GetSampleDuration(&served.duration);
            ComPtr<IMFMediaBuffer> buffer;
            BYTE* data = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(sample->ConvertToContiguousBuffer(buffer.GetAddressOf())) &&
                SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
                served.frame.assign(data, data + length);
                buffer->Unlock();
            }
        }
    }
    EXPECT_EQ(source->Shutdown(), S_OK);
    return served;
}

class FrameServerFeed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mf_.Started());
        if (!session_.Made()) GTEST_SKIP() << "this system does not let a test make a session's namespace";
        if (!user_.Valid() || !thisSession_.Valid()) GTEST_SKIP() << "this system does not let a test name an owner";
        StartPublishing(user_);
        StartPublishing(thisSession_);
    }

    ComApartment com_;
    MfScope mf_;
    OtherSessionNamespace session_{kUserSession};
    OwnedBy userOwner_{L"S-1-5-21-1-2-3-1001"};
    OwnedBy otherOwner_{L"S-1-5-21-1-2-3-1002"};
    ProducerFeed user_{FeedBytes(1280, 720), 1280, 720, 400000, L"Session\\2\\" VCAM_FEED_NAME,
                       userOwner_.Attributes()};
    ProducerFeed thisSession_{FeedBytes(800, 600), 800, 600, 333333, VCAM_FEED_NAME, otherOwner_.Attributes()};
};

// "WxH@N/D" for each listed type, in the list's order: each size and rate comes in both layouts.
std::vector<std::string> ListedFormats(const Served& served) {
    std::vector<std::string> formats;
    for (const TypeFacts& type : served.listed)
        formats.push_back(std::to_string(type.width) + "x" + std::to_string(type.height) + "@" +
                          std::to_string(type.numerator) + "/" + std::to_string(type.denominator));
    return formats;
}

// The menu without a producer: the defaults, then the common sizes not listed yet. The other
// producer's 800x600 would stand second, were its feed opened.
const std::vector<std::string> kDefaultsOnly = {"1920x1080@30/1", "1920x1080@30/1", "640x480@30/1",
                                                "640x480@30/1",   "1280x720@30/1",  "1280x720@30/1"};

TEST_F(FrameServerFeed, AUsersCameraListsAndServesTheProducerOfTheSessionWhereTheUserIsPresent) {
    const struct {
        const char* name;
        std::uint32_t console;
    } cases[] = {
        {"the user at the console", kUserSession},
        {"the user in a remote session, another user at the console", kOtherSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_console = c.console;
        g_sessions = {{kOtherSession, true, false}, {kUserSession, true, true}};
        const Served served = Serve(FeedOpener::OfUser(userOwner_.Sid(), SessionFacts{Console, 0, Sessions}));
        // The defaults, the user's producer second, then the common sizes at 30 fps.
        const std::vector<std::string> expected = {"1920x1080@30/1", "1920x1080@30/1", "1280x720@25/1",
                                                   "1280x720@25/1",  "640x480@30/1",   "640x480@30/1",
                                                   "1280x720@30/1",  "1280x720@30/1"};
        EXPECT_EQ(ListedFormats(served), expected);
        EXPECT_EQ(served.duration, 400000);
        EXPECT_TRUE(served.frame == user_.SlotContents(1)) << "not the user's producer's frame";
    }
}

// Where neither producer may be shown: the user's camera while the user is away, or where the feed
// that the sessions point to is another user's, and the media source's own class from session 0.
TEST_F(FrameServerFeed, NoProducerIsShownWhereTheUserIsAbsentOrUnnamed) {
    const struct {
        const char* name;
        bool ownClass;
        std::uint32_t console;
        std::vector<SessionOfUser> sessions;
    } cases[] = {
        {"the user's camera, another user at the console, the user switched away", false, kOtherSession,
         {{kOtherSession, true, false}, {kUserSession, false, true}}},
        {"the user's camera, were the user at this session's console: its feed is another user's", false,
         kOtherSession, {{kOtherSession, true, true}, {kUserSession, false, true}}},
        {"the media source's own class, in session 0 with every session the user's", true, kUserSession,
         {{kOtherSession, true, true}, {kUserSession, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_console = c.console;
        g_sessions = c.sessions;
        const SessionFacts facts{Console, 0, Sessions};
        const Served served =
            Serve(c.ownClass ? FeedOpener::OfOwnSession(facts) : FeedOpener::OfUser(userOwner_.Sid(), facts));
        EXPECT_EQ(ListedFormats(served), kDefaultsOnly);
        EXPECT_FALSE(served.frame.empty()) << "no frame at all";
        EXPECT_FALSE(served.frame == thisSession_.SlotContents(1)) << "this session's producer";
        EXPECT_FALSE(served.frame == user_.SlotContents(1)) << "the user's producer";
    }
}

}  // namespace
