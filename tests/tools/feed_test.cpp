// The vcam_feed library against a real named file mapping, read back the way the camera reads
// it: header, states, publishing order, and taking over a block that a reader still holds.
#include "sdk/vcam_feed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/tools/shared_block_reader.h"

namespace {

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};
using Feed = std::unique_ptr<VcamFeed, FeedDeleter>;

Feed Create(std::int32_t w, std::int32_t h, std::int64_t interval) {
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(w, h, interval, &feed), VCAM_FEED_OK);
    return Feed(feed);
}

std::vector<std::uint8_t> Filled(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<std::uint8_t>(seed + i * 7);
    return frame;
}

TEST(Feed, CreatesTheBlockWithItsHeaderNotReadyYet) {
    Feed feed = Create(320, 240, 400000);
    ASSERT_TRUE(feed);
    SharedBlockReader block;
    ASSERT_TRUE(block.Open());
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(320, 240, &layout);
    EXPECT_GE(block.size(), layout.block_bytes);
    EXPECT_EQ(block.State(), VCAM_FEED_STATE_NOT_READY);
    EXPECT_EQ(block.Counter(), 0u);
    EXPECT_EQ(block.Width(), 320);
    EXPECT_EQ(block.Height(), 240);
    EXPECT_EQ(block.Interval(), 400000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block.SlotOffset(i), layout.slot_offsets[i]) << i;
    EXPECT_EQ(block.Plain32(VCAM_FEED_OFFSET_PRODUCER_PID), GetCurrentProcessId());
    EXPECT_EQ(vcam_feed_frame_bytes(feed.get()), 320u * 240u * 3u / 2u);
}

TEST(Feed, PublishesIntoTheNextSlotAndOnlyThenMovesTheCounter) {
    Feed feed = Create(64, 32, 333333);
    SharedBlockReader block;
    ASSERT_TRUE(block.Open());
    const std::size_t bytes = vcam_feed_frame_bytes(feed.get());
    for (std::uint32_t n = 1; n <= 7; ++n) {
        std::uint8_t* buffer = vcam_feed_frame_buffer(feed.get());
        const std::vector<std::uint8_t> frame = Filled(bytes, static_cast<std::uint8_t>(n));
        std::copy(frame.begin(), frame.end(), buffer);
        // The buffer is the slot the next counter names, not the one the camera may be reading.
        EXPECT_EQ(block.Frame(static_cast<int>(n % 3)), frame);
        if (n > 1) {
            EXPECT_EQ(block.Frame(static_cast<int>((n - 1) % 3)), Filled(bytes, static_cast<std::uint8_t>(n - 1)));
        }
        EXPECT_EQ(block.Counter(), n - 1) << "the counter moved before the frame was published";
        ASSERT_EQ(vcam_feed_publish_buffer(feed.get()), VCAM_FEED_OK);
        EXPECT_EQ(block.Counter(), n);
        EXPECT_EQ(block.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(block.Frame(static_cast<int>(n % 3)), frame);
        EXPECT_EQ(block.SlotCounter(static_cast<int>(n % 3)), n);
        EXPECT_EQ(vcam_feed_write_counter(feed.get()), n);
    }
}

TEST(Feed, PublishCopiesWholeFramesOnly) {
    Feed feed = Create(64, 32, 333333);
    SharedBlockReader block;
    ASSERT_TRUE(block.Open());
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(feed.get()), 3);
    EXPECT_EQ(vcam_feed_publish(feed.get(), frame.data(), frame.size() - 1), VCAM_FEED_ERROR_FRAME_BYTES);
    EXPECT_EQ(vcam_feed_publish(feed.get(), nullptr, frame.size()), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(block.Counter(), 0u);
    EXPECT_EQ(block.State(), VCAM_FEED_STATE_NOT_READY);
    ASSERT_EQ(vcam_feed_publish(feed.get(), frame.data(), frame.size()), VCAM_FEED_OK);
    EXPECT_EQ(block.Frame(1), frame);
}

TEST(Feed, AChosenStateStaysThroughPublishingAndCloseMarksTheBlockClosed) {
    SharedBlockReader block;
    {
        Feed feed = Create(64, 32, 333333);
        ASSERT_TRUE(block.Open());
        ASSERT_EQ(vcam_feed_set_state(feed.get(), 5), VCAM_FEED_OK);
        const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(feed.get()), 1);
        vcam_feed_publish(feed.get(), frame.data(), frame.size());
        vcam_feed_publish(feed.get(), frame.data(), frame.size());
        EXPECT_EQ(block.State(), 5);
        EXPECT_EQ(block.Counter(), 2u);
    }
    // The reader keeps the block alive after the producer let go of it.
    EXPECT_EQ(block.State(), VCAM_STATE_CLOSED);
    EXPECT_EQ(block.Plain32(VCAM_FEED_OFFSET_PRODUCER_PID), 0u);
}

TEST(Feed, RefusesBadArguments) {
    struct Case {
        std::int32_t w, h;
        std::int64_t interval;
        int expected;
    } cases[] = {
        {0, 240, 333333, VCAM_FEED_ERROR_SIZE},    {321, 240, 333333, VCAM_FEED_ERROR_SIZE},
        {320, 239, 333333, VCAM_FEED_ERROR_SIZE},  {16386, 240, 333333, VCAM_FEED_ERROR_SIZE},
        {320, 240, 0, VCAM_FEED_ERROR_INTERVAL},   {320, 240, -1, VCAM_FEED_ERROR_INTERVAL},
    };
    for (const Case& c : cases) {
        VcamFeed* feed = reinterpret_cast<VcamFeed*>(1);
        EXPECT_EQ(vcam_feed_create(c.w, c.h, c.interval, &feed), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(feed, nullptr);
    }
    EXPECT_EQ(vcam_feed_create(320, 240, 333333, nullptr), VCAM_FEED_ERROR_ARGUMENT);
    SharedBlockReader block;
    EXPECT_FALSE(block.Open()) << "a refused feed must not leave a block behind";
    EXPECT_EQ(vcam_feed_publish_buffer(nullptr), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(vcam_feed_set_state(nullptr, 2), VCAM_FEED_ERROR_ARGUMENT);
    vcam_feed_close(nullptr);
    vcam_feed_detach(nullptr);
}

TEST(Feed, ASecondProducerIsRefusedWhileTheFirstRuns) {
    Feed first = Create(64, 32, 333333);
    VcamFeed* second = nullptr;
    EXPECT_EQ(vcam_feed_create(64, 32, 333333, &second), VCAM_FEED_ERROR_BUSY);
    EXPECT_EQ(second, nullptr);
    SharedBlockReader block;
    ASSERT_TRUE(block.Open());
    EXPECT_EQ(block.Width(), 64) << "the refused producer changed the running one's block";
}

TEST(Feed, TakesOverABlockThatAReaderStillHoldsAfterItsProducerEnded) {
    SharedBlockReader block;
    {
        Feed old = Create(320, 240, 333333);
        ASSERT_TRUE(block.Open());
        const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(old.get()), 9);
        vcam_feed_publish(old.get(), frame.data(), frame.size());
    }
    ASSERT_EQ(block.State(), VCAM_STATE_CLOSED);

    // Same block, a smaller size: the old mapping is reused, the header describes the new one.
    Feed next = Create(160, 120, 400000);
    ASSERT_TRUE(next);
    EXPECT_EQ(block.State(), VCAM_FEED_STATE_NOT_READY);
    EXPECT_EQ(block.Counter(), 0u);
    EXPECT_EQ(block.Width(), 160);
    EXPECT_EQ(block.Interval(), 400000);
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(160, 120, &layout);
    EXPECT_EQ(block.SlotOffset(2), layout.slot_offsets[2]);
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(next.get()), 4);
    vcam_feed_publish(next.get(), frame.data(), frame.size());
    EXPECT_EQ(block.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(block.Frame(1), frame);
}

TEST(Feed, ABlockTooSmallForTheNewSizeIsReportedInUse) {
    SharedBlockReader block;
    { Feed old = Create(64, 32, 333333); ASSERT_TRUE(block.Open()); }
    VcamFeed* bigger = nullptr;
    EXPECT_EQ(vcam_feed_create(1920, 1080, 333333, &bigger), VCAM_FEED_ERROR_IN_USE);
    EXPECT_EQ(bigger, nullptr);
    block.Close();  // the last holder let go: the name is free again
    Feed fresh = Create(1920, 1080, 333333);
    EXPECT_TRUE(fresh);
}

// A producer at 64 x 32 that publishes one frame and ends without closing its block, which
// `block` then holds open.
void LeaveADetachedBlock(SharedBlockReader& block) {
    VcamFeed* old = nullptr;
    ASSERT_EQ(vcam_feed_create(64, 32, 333333, &old), VCAM_FEED_OK);
    ASSERT_TRUE(block.Open());
    const std::vector<std::uint8_t> frame = Filled(vcam_feed_frame_bytes(old), 2);
    vcam_feed_publish(old, frame.data(), frame.size());
    vcam_feed_detach(old);
}

// A reader that lets go of its block once it sees it closed, as the camera does.
DWORD WINAPI LetGoWhenClosed(void* p) {
    auto* block = static_cast<SharedBlockReader*>(p);
    for (int i = 0; i < 5000 && block->State() != VCAM_STATE_CLOSED; ++i) Sleep(1);
    block->Close();
    return 0;
}

// An old block too small for the new size, whose producer ended without closing it: its reader is
// shown the close, and once it has let go the larger producer gets a block of its own.
TEST(Feed, AReaderOfATooSmallBlockIsShownTheCloseAndALargerProducerFollowsOnceItLetsGo) {
    SharedBlockReader block;
    ASSERT_NO_FATAL_FAILURE(LeaveADetachedBlock(block));
    ASSERT_EQ(block.State(), VCAM_STATE_RUNNING);
    HANDLE reader = CreateThread(nullptr, 0, &LetGoWhenClosed, &block, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    Feed larger = Create(1920, 1080, 333333);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    ASSERT_TRUE(larger);
    SharedBlockReader fresh;
    ASSERT_TRUE(fresh.Open());
    EXPECT_EQ(fresh.Width(), 1920);
    VcamFeedLayout layout{};
    vcam_feed_compute_layout(1920, 1080, &layout);
    EXPECT_GE(fresh.size(), layout.block_bytes);
}

struct ClosedWatch {
    SharedBlockReader* block;
    volatile LONG sawClosed;
};

DWORD WINAPI WatchForClosed(void* p) {
    auto* w = static_cast<ClosedWatch*>(p);
    for (int i = 0; i < 2000 && !w->sawClosed; ++i) {
        if (w->block->State() == VCAM_STATE_CLOSED) InterlockedExchange(&w->sawClosed, 1);
        Sleep(1);
    }
    return 0;
}

TEST(Feed, ADetachedBlockWithAStillCounterIsTakenOverAndItsReaderSeesTheCloseFirst) {
    SharedBlockReader block;
    ASSERT_NO_FATAL_FAILURE(LeaveADetachedBlock(block));
    EXPECT_EQ(block.State(), VCAM_STATE_RUNNING) << "detaching leaves the block as it was";
    // While the new producer takes over, a reader polling the state sees it closed for a while.
    ClosedWatch watch{&block, 0};
    HANDLE watcher = CreateThread(nullptr, 0, &WatchForClosed, &watch, 0, nullptr);
    Feed next = Create(64, 32, 333333);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    ASSERT_TRUE(next);
    EXPECT_TRUE(watch.sawClosed);
    EXPECT_EQ(block.State(), VCAM_FEED_STATE_NOT_READY);
}

}  // namespace
