// A producer hand-over while the camera is not looking: producer A ends without closing its feed
// (it crashed, or ran with --no-close), producer B takes over the feed the camera still holds and
// publishes a few frames while the camera's worker is not looking (a sink blocking in Receive, a
// starved processor). From then on the camera must show B's frames, read at B's size from B's
// slots, or its placeholder: never A's old frames, and never B's bytes read at A's geometry. The
// feed is written as the feeding library writes it and read through the camera's own reader and
// composer (tests/camera/feed_in_memory.h).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "camera/frame_composer.h"
#include "tests/camera/feed_in_memory.h"

namespace {

using VcamTest::FeedInMemory;
using VcamTest::FeedViewSource;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kIntervalA = 333333;
const ScaleSize kPlaceholderSize{16, 12};

Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) b = std::uint8_t(random());
    return bytes;
}

Bytes Scaled(const Bytes& nv12, ScaleSize from, const FrameFormat& to) {
    const ScaleSpec spec = ScaleSpec::For(ScaleModeOf(to.layout)).WithSource(from).WithTarget({to.width, to.height});
    Bytes out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), nv12.data());
    return out;
}

struct HandOver {
    const char* name;
    ScaleSize a;
    ScaleSize b;
    std::int64_t intervalB;
    bool followProducer;  // the host is the producer's process: the output takes the producer's format
};

const HandOver kHandOvers[] = {
    {"B smaller", {64, 48}, {32, 24}, 400000, false},
    {"B larger, in a feed an earlier producer made large enough", {32, 24}, {64, 48}, 400000, false},
    {"B of A's size at another rate", {64, 48}, {64, 48}, 666666, false},
    {"B smaller, in the producer's process", {64, 48}, {32, 24}, 400000, true},
};

TEST(FeedHandOver, WhileTheCameraDoesNotLookGivesOnlyTheNewProducersFramesOrThePlaceholder) {
    for (const HandOver& c : kHandOvers) {
        SCOPED_TRACE(c.name);
        FeedInMemory feed(VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + 64 * 48 * 3 / 2));
        FeedViewSource source(feed.data(), feed.size());
        FrameComposer composer(source, c.followProducer);
        const Bytes placeholder = RandomBytes(ScaleSourceBytes(kPlaceholderSize.width, kPlaceholderSize.height), 1);
        FrameFormat output{FrameLayout::Nv12, c.a.width, c.a.height, kIntervalA};
        composer.Prepare(output, PlaceholderView{placeholder.data(), kPlaceholderSize.width, kPlaceholderSize.height});
        unsigned seed = 100;
        Bytes sample;
        const auto compose = [&] {
            sample.assign(FrameBytes(output), 0);
            const ComposedFrame frame = composer.Compose(output, FrameBuffer::Packed(output, sample.data(), sample.size()));
            if (frame.wantsFormat) output = frame.wanted;  // an output that follows, from the next frame on
            return frame;
        };

        // A runs and is shown; in the producer's process the output takes A's format first.
        ASSERT_TRUE(feed.Start(c.a.width, c.a.height, kIntervalA));
        for (int i = 0; i < 3; ++i) {
            const Bytes frame = RandomBytes(feed.FrameBytes(), seed++);
            feed.Publish(frame);
            const FrameFormat shownIn = output;
            ASSERT_EQ(compose().delivered, Delivered::ProducerFrame);
            ASSERT_TRUE(sample == Scaled(frame, c.a, shownIn)) << "A's frame " << i;
        }

        // A ends without closing; B takes the feed over and publishes three frames unseen.
        ASSERT_TRUE(feed.Start(c.b.width, c.b.height, c.intervalB, true));
        for (int i = 0; i < 3; ++i) feed.Publish(RandomBytes(feed.FrameBytes(), seed++));

        int framesOfB = 0;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i) + " after the hand-over");
            const Bytes frame = RandomBytes(feed.FrameBytes(), seed++);
            feed.Publish(frame);
            const FrameFormat shownIn = output;
            const ComposedFrame composed = compose();
            if (composed.delivered == Delivered::ProducerFrame) {
                EXPECT_TRUE(sample == Scaled(frame, c.b, shownIn)) << "not B's newest frame";
                ++framesOfB;
            } else {
                EXPECT_EQ(composed.delivered, Delivered::Placeholder);
                EXPECT_TRUE(sample == Scaled(placeholder, kPlaceholderSize, shownIn)) << "not the placeholder";
            }
            if (c.followProducer && i == 0) {
                EXPECT_TRUE(composed.wantsFormat) << "the output is not asked to take B's format at once";
                EXPECT_EQ(composed.wanted, (FrameFormat{FrameLayout::Nv12, c.b.width, c.b.height, c.intervalB}));
            }
        }
        EXPECT_EQ(framesOfB, 6) << "B is followed from its first frame on";
    }
}

}  // namespace
