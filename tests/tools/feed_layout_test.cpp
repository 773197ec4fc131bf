// The producer side's pure arithmetic: argument checks, slot placement and the counter order that
// keeps a new frame out of the slot the camera may be reading.
#include "sdk/vcam_feed_layout.h"
#include "sdk/vcam_feed_format.h"
#include "tests/tools/former_feed_names.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FeedFormat, AcceptsEvenSidesUpTo16384AndIntervalsACameraShows) {
    struct Case {
        std::int32_t width, height;
        std::int64_t interval;
        int expected;
    } cases[] = {
        {2, 2, 10000, VCAM_FEED_OK},
        {2, 2, 100000000, VCAM_FEED_OK},
        {1920, 1080, 333333, VCAM_FEED_OK},
        {16384, 16384, 333333, VCAM_FEED_OK},
        {0, 720, 333333, VCAM_FEED_ERROR_SIZE},
        {1280, 0, 333333, VCAM_FEED_ERROR_SIZE},
        {-1280, 720, 333333, VCAM_FEED_ERROR_SIZE},
        {1281, 720, 333333, VCAM_FEED_ERROR_SIZE},
        {1280, 721, 333333, VCAM_FEED_ERROR_SIZE},
        {16386, 720, 333333, VCAM_FEED_ERROR_SIZE},
        {1280, 16386, 333333, VCAM_FEED_ERROR_SIZE},
        {INT32_MIN, 720, 333333, VCAM_FEED_ERROR_SIZE},
        {1280, 720, 0, VCAM_FEED_ERROR_INTERVAL},
        {1280, 720, -333333, VCAM_FEED_ERROR_INTERVAL},
        {1280, 720, 1, VCAM_FEED_ERROR_INTERVAL},  // 10 million frames a second: a camera refuses it
        {1280, 720, 9999, VCAM_FEED_ERROR_INTERVAL},
        {1280, 720, 100000001, VCAM_FEED_ERROR_INTERVAL},
        {1281, 720, 0, VCAM_FEED_ERROR_SIZE},  // the size is checked first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vcam_feed_check_format(c.width, c.height, c.interval), c.expected)
            << c.width << "x" << c.height << " @ " << c.interval;
    }
}

TEST(FeedLayout, PlacesThreeSlotsBackToBackAfterTheHeader) {
    VcamFeedLayout layout{};
    ASSERT_EQ(vcam_feed_compute_layout(1280, 720, &layout), VCAM_FEED_OK);
    EXPECT_EQ(layout.frame_bytes, 1280u * 720u * 3u / 2u);
    const std::uint32_t slot = VCAM_SLOT_HEADER_BYTES + layout.frame_bytes;
    EXPECT_EQ(layout.slot_offsets[0], std::uint32_t{VCAM_HEADER_BYTES});
    EXPECT_EQ(layout.slot_offsets[1], VCAM_HEADER_BYTES + slot);
    EXPECT_EQ(layout.slot_offsets[2], VCAM_HEADER_BYTES + 2 * slot);
    EXPECT_EQ(layout.feed_bytes, VCAM_HEADER_BYTES + 3 * slot);
}

TEST(FeedLayout, LargestSizeFitsTheThirtyTwoBitOffsets) {
    VcamFeedLayout layout{};
    ASSERT_EQ(vcam_feed_compute_layout(16384, 16384, &layout), VCAM_FEED_OK);
    const std::uint64_t frame = 16384ull * 16384ull * 3 / 2;
    EXPECT_EQ(layout.frame_bytes, frame);
    EXPECT_EQ(layout.feed_bytes, VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + frame));
}

// An existing producer keeps compiling against the names of earlier releases, and they still
// name the same feed and mutex and the same byte count.
TEST(FeedFormerNames, NameTheSameFeedMutexAndByteCount) {
    EXPECT_STREQ(former_feed_name(), "ParvolkCloudVirtualCamera");
    EXPECT_STREQ(former_owner_name(), "ParvolkCloudVirtualCamera.Owner");
    EXPECT_TRUE(former_wide_names_match());
    VcamFeedLayout layout{};
    ASSERT_EQ(vcam_feed_compute_layout(1280, 720, &layout), VCAM_FEED_OK);
    EXPECT_EQ(former_feed_bytes(1280, 720), layout.feed_bytes);
    EXPECT_EQ(former_feed_bytes(3, 2), 0u);
}

TEST(FeedLayout, RefusesBadSizesAndANullLayout) {
    VcamFeedLayout layout{};
    EXPECT_EQ(vcam_feed_compute_layout(3, 2, &layout), VCAM_FEED_ERROR_SIZE);
    EXPECT_EQ(vcam_feed_compute_layout(2, 20000, &layout), VCAM_FEED_ERROR_SIZE);
    EXPECT_EQ(vcam_feed_compute_layout(2, 2, nullptr), VCAM_FEED_ERROR_ARGUMENT);
}

TEST(FeedCounter, AdvancesByOneAndSkipsTheWrapThatWouldReuseTheSlot) {
    struct Case {
        std::uint32_t counter, next;
    } cases[] = {
        {0, 1}, {1, 2}, {2, 3}, {7, 8}, {0xFFFFFFFDu, 0xFFFFFFFEu}, {0xFFFFFFFEu, 0xFFFFFFFFu},
        // 0xFFFFFFFF and 0 both name slot 0: the frame after it is published as 1.
        {0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(vcam_feed_next_counter(c.counter), c.next) << c.counter;
}

TEST(FeedCounter, TheNextSlotIsNeverTheCurrentOneNorTheOneBefore) {
    // A camera that read slot (c mod 3) just before the counter moved may still be reading it
    // while the frame after the next is written: the two following slots must both differ.
    for (std::uint64_t start : {0ull, 1000ull, 0xFFFFFFF0ull}) {
        std::uint32_t c = static_cast<std::uint32_t>(start);
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t next = vcam_feed_next_counter(c);
            const std::uint32_t after = vcam_feed_next_counter(next);
            EXPECT_NE(vcam_feed_slot_of(next), vcam_feed_slot_of(c)) << c;
            EXPECT_NE(vcam_feed_slot_of(after), vcam_feed_slot_of(c)) << c;
            c = next;
        }
    }
}

TEST(FeedCounter, SlotIsTheCounterModuloThree) {
    EXPECT_EQ(vcam_feed_slot_of(0), 0u);
    EXPECT_EQ(vcam_feed_slot_of(7), 1u);
    EXPECT_EQ(vcam_feed_slot_of(0xFFFFFFFFu), 0u);
}

}  // namespace
