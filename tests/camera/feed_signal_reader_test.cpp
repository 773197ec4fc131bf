// The publish signal as the camera's reader finds it beside a real feed: the library's pair, opened
// for waiting once the producer runs, set for the frame it stands for; and events of those names
// that the camera must refuse (missing, others may set them, someone else's), with which it paces
// as without a signal. The clock's use of the signal is frame_clock_test's.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "base/unique_handle.h"
#include "camera/feed_reader.h"
#include "producer_feed.h"
#include "sdk/vcam_feed.h"
#include "sdk/vcam_feed_signal.h"
#include "tests/support/process_user.h"

namespace {

using Base::UniqueHandle;

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};

bool IsSet(void* event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

TEST(FeedSignalReader, TheLibrarysSignalIsFoundAndStandsForTheNextFrame) {
    VcamFeed* made = nullptr;
    ASSERT_EQ(vcam_feed_create(64, 32, 333333, &made), VCAM_FEED_OK);
    std::unique_ptr<VcamFeed, FeedDeleter> feed(made);
    ASSERT_EQ(vcam_feed_publish_buffer(feed.get()), VCAM_FEED_OK);  // running from its first frame
    FeedReader reader;
    ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
    std::uint32_t counter = 0;
    std::int64_t interval = 0;
    ASSERT_TRUE(reader.PublishState(counter, interval));
    void* next = reader.PublishSignal(counter);
    ASSERT_NE(next, nullptr) << "the library's signal was not taken up";
    EXPECT_FALSE(IsSet(next)) << "set before the frame it stands for";
    ASSERT_EQ(vcam_feed_publish_buffer(feed.get()), VCAM_FEED_OK);
    EXPECT_TRUE(IsSet(next));
    ASSERT_TRUE(reader.PublishState(counter, interval));
    EXPECT_FALSE(IsSet(reader.PublishSignal(counter)));
    // Opened for waiting alone: the camera can never set it.
    EXPECT_FALSE(ResetEvent(next));
    EXPECT_TRUE(IsSet(next));
    reader.Close();
    EXPECT_EQ(reader.PublishSignal(counter), nullptr);
}

TEST(FeedSignalReader, AProducerWithoutTheSignalHasNone) {
    VcamFeed* made = nullptr;
    ASSERT_EQ(vcam_feed_create(64, 32, 333333, &made), VCAM_FEED_OK);
    std::unique_ptr<VcamFeed, FeedDeleter> feed(made);
    vcam_feed_without_signal(feed.get());
    ASSERT_EQ(vcam_feed_publish_buffer(feed.get()), VCAM_FEED_OK);
    FeedReader reader;
    ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.PublishSignal(0), nullptr);
}

// Events of the signal's names made by someone other than the library, beside a producer's feed.
TEST(FeedSignalReader, EventsTheFeedsChecksRefuseAreNotUsed) {
    const std::wstring user = VcamTest::ProcessUserSidString();
    ASSERT_FALSE(user.empty());
    const std::wstring owned = L"O:" + user + L"D:(A;;GA;;;" + user + L")(A;;GA;;;SY)";
    const struct {
        const char* name;
        std::wstring descriptors[2];  // empty: that event is not made
        bool used;
    } cases[] = {
        {"this user's, nobody else may set them", {owned, owned}, true},
        {"only the first of the pair", {owned, L""}, false},
        {"everyone may set the second", {owned, owned + L"(A;;0x0002;;;WD)"}, false},
        {"everyone may wait on both", {owned + L"(A;;0x00100000;;;WD)", owned + L"(A;;0x00100000;;;WD)"}, true},
        {"everyone may do anything with the first", {owned + L"(A;;GA;;;WD)", owned}, false},
        {"owned by the users group", {L"O:BUD:(A;;GA;;;SY)", owned}, false},
        {"the second labelled low", {owned, owned + L"S:(ML;;NWNRNX;;;LW)"}, false},
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProducerFeed producer(65536, 64, 32);
        ASSERT_TRUE(producer.Valid());
        producer.SetState(VCAM_STATE_RUNNING);
        UniqueHandle events[2];
        bool made = true;
        for (int i = 0; i < 2; ++i) {
            if (c.descriptors[i].empty()) continue;
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptors[i].c_str(), SDDL_REVISION_1,
                                                                             &descriptor, nullptr));
            SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
            events[i].Reset(CreateEventW(&security, TRUE, FALSE, i == 0 ? VCAM_FEED_PUBLISHED0_NAME : VCAM_FEED_PUBLISHED1_NAME));
            const DWORD error = GetLastError();
            LocalFree(descriptor);
            if (!events[i]) {
                EXPECT_EQ(error, DWORD(ERROR_INVALID_OWNER));
                made = false;
            }
        }
        if (!made) continue;  // the system refused the owner
        ++tried;
        FeedReader reader;
        ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(reader.PublishSignal(0) != nullptr, c.used);
        EXPECT_EQ(reader.PublishSignal(1) != nullptr, c.used);
    }
    EXPECT_GE(tried, 6);
}

}  // namespace
