// The feeding library's publish signal against real events, looked at as cameras look at them:
// the pair made with the feed and its security, the reset, store and set of each publish, every
// waiter woken for every frame without a wake for nothing, and which existing events of its names
// a producer takes over.
#include "sdk/vcam_feed.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/unique_handle.h"
#include "sdk/trust/feed_security.h"
#include "sdk/vcam_feed_signal.h"
#include "tests/tools/object_security.h"
#include "tests/tools/read_only_feed.h"

namespace {

using Base::UniqueHandle;

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};
using Feed = std::unique_ptr<VcamFeed, FeedDeleter>;

Feed Create() {
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 32, 333333, &feed), VCAM_FEED_OK);
    return Feed(feed);
}

void PublishOne(VcamFeed* feed) { ASSERT_EQ(vcam_feed_publish_buffer(feed), VCAM_FEED_OK); }

// Both events of the signal as a camera opens them: to wait on them and read their security.
struct SignalAsCamera {
    UniqueHandle published[2];
    SignalAsCamera() {
        published[0].Reset(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, VCAM_FEED_PUBLISHED0_NAME));
        published[1].Reset(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, VCAM_FEED_PUBLISHED1_NAME));
    }
    bool Open() const { return published[0] && published[1]; }
    bool IsSet(int which) const { return WaitForSingleObject(published[which].Get(), 0) == WAIT_OBJECT_0; }
};

TEST(FeedSignal, EachPublishSetsItsCountersEventAfterResettingTheNextOnes) {
    Feed feed = Create();
    ASSERT_TRUE(feed);
    const SignalAsCamera signal;
    ASSERT_TRUE(signal.Open()) << "the feed has no publish signal";
    EXPECT_FALSE(signal.IsSet(0));
    EXPECT_FALSE(signal.IsSet(1));
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    for (std::uint32_t n = 1; n <= 6; ++n) {
        ASSERT_NO_FATAL_FAILURE(PublishOne(feed.get()));
        EXPECT_EQ(reader.Counter(), n);
        EXPECT_TRUE(signal.IsSet(int(n % 2))) << n;
        EXPECT_FALSE(signal.IsSet(int((n + 1) % 2))) << n;
    }
}

// Waiters that follow the protocol, each on a thread of its own, while a producer publishes frames
// 5 ms apart: every waiter wakes until it has seen the last frame, never times out (a set that a
// waiter not inside its wait at that moment would miss, as with a pulse, ends in a time-out), and
// never wakes to find the counter where it was (which would make a waiter spin).
TEST(FeedSignal, EveryWaiterWakesForTheFramesAndNeverForNothing) {
    constexpr std::uint32_t kFrames = 60;
    constexpr int kWaiters = 6;
    Feed feed = Create();
    ASSERT_TRUE(feed);
    const SignalAsCamera signal;
    ASSERT_TRUE(signal.Open());
    ReadOnlyFeed reader;
    ASSERT_TRUE(reader.Open());
    std::atomic<int> timeouts{0}, wakesForNothing{0}, wakes{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            std::uint32_t seen = 0;
            while (seen < kFrames) {
                const std::uint32_t now = reader.Counter();
                if (now != seen) {
                    seen = now;
                    continue;
                }
                // Every other waiter is busy between its look and its wait after every third
                // frame, for longer than two frames: it comes to its wait after the set, and after
                // the last frame too.
                if (w % 2 && seen % 3 == 2) Sleep(12);
                if (WaitForSingleObject(signal.published[(seen + 1) % 2].Get(), 5000) != WAIT_OBJECT_0) {
                    ++timeouts;
                    return;
                }
                ++wakes;
                if (reader.Counter() == seen) ++wakesForNothing;
            }
        });
    }
    for (std::uint32_t n = 1; n <= kFrames; ++n) {
        Sleep(5);
        PublishOne(feed.get());
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(wakesForNothing, 0);
    EXPECT_LE(wakes, int(kWaiters * kFrames));
}

// Whoever may set the events decides when cameras take a frame: the Frame Server, which serves the
// Windows 11 camera from another session, may only wait on them and read their security; lower
// integrity levels may not even wait on them.
TEST(FeedSignal, HasTheFeedsSecurityTheFrameServerOnlyWaiting) {
    Feed feed = Create();
    ASSERT_TRUE(feed);
    const SignalAsCamera signal;
    ASSERT_TRUE(signal.Open());
    for (const UniqueHandle& event : signal.published) {
        VcamTest::ExpectTheDefaultAccessAndTheFrameServers(event.Get(), SYNCHRONIZE | READ_CONTROL);
        const VcamTest::ObjectLabel label = VcamTest::LabelOf(event.Get());
        ASSERT_TRUE(label.present) << "the event has no label";
        EXPECT_EQ(label.level, std::min<DWORD>(VcamTest::ProcessIntegrity(), SECURITY_MANDATORY_MEDIUM_RID));
        EXPECT_EQ(label.policy, DWORD(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                                      SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP));
    }
}

// A camera keeps the events of a producer that has ended: the next producer sets those, so that the
// camera keeps being woken; and a producer told to publish as earlier versions did sets nothing.
TEST(FeedSignal, TheNextProducerSignalsTheEventsACameraStillHolds) {
    std::unique_ptr<SignalAsCamera> signal;
    {
        Feed first = Create();
        ASSERT_TRUE(first);
        signal = std::make_unique<SignalAsCamera>();
        ASSERT_TRUE(signal->Open());
        ASSERT_NO_FATAL_FAILURE(PublishOne(first.get()));
        ASSERT_TRUE(signal->IsSet(1));
    }
    Feed next = Create();
    ASSERT_TRUE(next);
    EXPECT_FALSE(signal->IsSet(1)) << "the earlier producer's set was left for the new counter";
    ASSERT_NO_FATAL_FAILURE(PublishOne(next.get()));
    EXPECT_TRUE(signal->IsSet(1));
    ASSERT_NO_FATAL_FAILURE(PublishOne(next.get()));
    EXPECT_TRUE(signal->IsSet(0));
    EXPECT_FALSE(signal->IsSet(1));

    vcam_feed_without_signal(next.get());
    ASSERT_NO_FATAL_FAILURE(PublishOne(next.get()));
    EXPECT_TRUE(signal->IsSet(0)) << "a producer without its signal reset an event";
    EXPECT_FALSE(signal->IsSet(1)) << "a producer without its signal set an event";
}

// An event of the signal's names that somebody made before the producer. Made with an SDDL text's
// security, reset.
class EventSquatter {
public:
    explicit EventSquatter(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
            error_ = GetLastError();
            return;
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        event_.Reset(CreateEventW(&attributes, TRUE, FALSE, VCAM_FEED_PUBLISHED1_NAME));
        error_ = GetLastError();
        LocalFree(descriptor);
    }
    bool Made() const { return static_cast<bool>(event_) && error_ != ERROR_ALREADY_EXISTS; }
    DWORD Error() const { return error_; }
    HANDLE Get() const { return event_.Get(); }
    bool IsSet() const { return WaitForSingleObject(event_.Get(), 0) == WAIT_OBJECT_0; }

private:
    UniqueHandle event_;
    DWORD error_ = 0;
};

// Somebody else's event is never set by the library, which then goes without the signal (cameras
// pace by the counter alone) and still publishes every frame. Another owner needs a system that
// lets a process name one (Wine does; Windows only with the restore privilege).
TEST(FeedSignal, EventsThatAreNotTheLibrarysOwnAreLeftAloneAndTheFeedGoesWithout) {
    const struct {
        const char* name;
        const wchar_t* sddl;
        int verdict;
    } cases[] = {
        {"Everyone may set it", L"D:(A;;GA;;;WD)S:(ML;;NWNRNX;;;ME)", VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"another owner", L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", VCAM_TAKEOVER_FOREIGN_OWNER},
        {"labelled low", L"S:(ML;;NWNR;;;LW)", -1},
    };
    int skipped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EventSquatter squatter(c.sddl);
        if (!squatter.Made()) {
            ASSERT_EQ(squatter.Error(), DWORD(ERROR_INVALID_OWNER));
            ++skipped;
            continue;
        }
        if (c.verdict >= 0) {
            VcamFeedSecurity security;
            ASSERT_NE(vcam_signal_security_make(&security), nullptr);
            EXPECT_EQ(vcam_signal_security_judge(&security, squatter.Get()), c.verdict);
            vcam_feed_security_free(&security);
        }
        Feed feed = Create();
        ASSERT_TRUE(feed);
        ReadOnlyFeed reader;
        ASSERT_TRUE(reader.Open());
        for (std::uint32_t n = 1; n <= 3; ++n) {
            ASSERT_NO_FATAL_FAILURE(PublishOne(feed.get()));
            EXPECT_EQ(reader.Counter(), n);
        }
        EXPECT_FALSE(squatter.IsSet()) << "the producer set someone else's event";
        EXPECT_FALSE(SignalAsCamera().Open()) << "the producer kept half a signal";
    }
    EXPECT_LE(skipped, 1);

    // Another kind of object of that name: no signal either.
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, VCAM_FEED_PUBLISHED0_NAME));
    ASSERT_TRUE(mutex);
    Feed feed = Create();
    ASSERT_TRUE(feed);
    EXPECT_FALSE(SignalAsCamera().Open());
}

}  // namespace
