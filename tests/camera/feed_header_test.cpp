// The reader's logic over a byte view of the feed: header checks, slot resolution, slot
// choice and staleness. The feeds are heap buffers of exactly the view's size, so the sanitizer
// build catches any read past the view.
#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <random>
#include <vector>

#include "camera/feed_header.h"
#include "kernels/frame_scaler.h"

namespace {

// The frame is small and its sides differ, so a width and height that were swapped would not go
// unnoticed.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
// One byte per pixel plus half as much again for colour: 64 * 32 * 3 / 2 = 3072 bytes.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr std::size_t kSlotBytes = VCAM_SLOT_HEADER_BYTES + kFrameBytes;
// The header and three slots with nothing between or behind them. Slot 2 therefore ends exactly at
// the end of the buffer, and moving it by a single byte already takes its frame outside.
constexpr std::size_t kFeedBytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * kSlotBytes;

// A feed laid out as a producer lays it out, with slots packed behind the header.
class Feed {
public:
    // The buffer starts zeroed, so state and counter are 0 until a test sets them. A buffer
    // shorter than the header gets no fields here, because writing them would run past its end.
    explicit Feed(std::size_t bytes = kFeedBytes) : bytes_(bytes) {
        if (bytes >= VCAM_HEADER_BYTES) {
            for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
                SetSlotOffset(i, static_cast<uint32_t>(VCAM_HEADER_BYTES + i * kSlotBytes));
            }
            SetSize(kWidth, kHeight);
            SetFrameInterval(333333);
        }
    }

    // Copies the bytes instead of writing through a typed pointer, so the offset needs no
    // alignment. Nothing checks the range: the caller must keep the whole field inside the buffer.
    template <typename T>
    void Put(std::size_t offset, T value) { std::memcpy(bytes_.data() + offset, &value, sizeof value); }
    void SetCounter(uint32_t counter) { Put(VCAM_OFFSET_WRITE_COUNTER, counter); }
    void SetState(int32_t state) { Put(VCAM_OFFSET_STATE, state); }
    // The table has one 32-bit entry per slot, and each entry counts bytes from the start of the
    // feed, not from the end of the header.
    void SetSlotOffset(int slot, uint32_t offset) { Put(VCAM_OFFSET_SLOT0 + 4 * slot, offset); }
    void SetSize(int32_t width, int32_t height) {
        Put(VCAM_OFFSET_WIDTH, width);
        Put(VCAM_OFFSET_HEIGHT, height);
    }
    void SetFrameInterval(int64_t interval) { Put(VCAM_OFFSET_FRAME_INTERVAL, interval); }

    // A feed whose producer runs and whose newest frame has the given counter.
    static Feed Running(uint32_t counter = 0) {
        Feed feed;
        feed.SetState(VCAM_STATE_RUNNING);
        feed.SetCounter(counter);
        return feed;
    }

    const uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // The reader looks straight into this buffer. Later Set calls are visible to it at once, as a
    // producer's writes would be, and the feed must outlive the reader.
    FeedViewReader Reader() const { return FeedViewReader(data(), size()); }

private:
    std::vector<uint8_t> bytes_;
};

// A reader that has seen the running state and resolved its slots.
FeedViewReader ResolvedReader(const Feed& feed) {
    // The call to State() is what resolves the slots, so it has to come before the first
    // NewestFrame. Tests that start from here can blame a missing frame on what they changed
    // afterwards.
    FeedViewReader reader = feed.Reader();
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_TRUE(reader.SlotsResolved());
    return reader;
}

TEST(FeedHeader, ViewTooSmallForTheHeaderIsNeverRunning) {
    // The sizes are an empty view, one that ends inside the header and one that lacks only the
    // header's last byte.
    for (std::size_t bytes : {std::size_t{0}, std::size_t{12}, std::size_t{VCAM_HEADER_BYTES - 1}}) {
        Feed feed(bytes);
        // The running state is written wherever the view reaches that field, so a reader that
        // trusted the state before checking the view's size would fail here.
        if (bytes > VCAM_OFFSET_STATE) {
            feed.SetState(VCAM_STATE_RUNNING);
        }
        FeedViewReader reader = feed.Reader();
        EXPECT_EQ(reader.State(), kFeedStateUnusable) << bytes;
        EXPECT_FALSE(reader.SlotsResolved());
        EXPECT_EQ(reader.Settings(), (CameraSettings{0, 0, 0}));
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
    }
    // A null address is refused even when the size given with it would be large enough.
    FeedViewReader none(nullptr, 4096);
    EXPECT_EQ(none.State(), kFeedStateUnusable);
}

TEST(FeedHeader, SlotsResolveAtTheFirstRunningStateFromTheOffsetsOfThatMoment) {
    Feed feed;
    // A state other than running is passed on as it is and resolves nothing, so the offsets may
    // still change without any effect on the reader.
    feed.SetState(1);
    FeedViewReader reader = feed.Reader();
    EXPECT_EQ(reader.State(), 1);
    EXPECT_FALSE(reader.SlotsResolved());

    // The producer rearranges its slots before it starts running.
    feed.SetSlotOffset(0, VCAM_HEADER_BYTES + 2 * kSlotBytes);
    // Slots 0 and 2 have now changed places while slot 1 stayed. A reader that assumed packed
    // slots in ascending order would give the wrong addresses below.
    feed.SetSlotOffset(2, VCAM_HEADER_BYTES);
    feed.SetState(VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    ASSERT_TRUE(reader.SlotsResolved());
    EXPECT_EQ(reader.SlotHeader(0), feed.data() + VCAM_HEADER_BYTES + 2 * kSlotBytes);
    EXPECT_EQ(reader.SlotHeader(1), feed.data() + VCAM_HEADER_BYTES + kSlotBytes);
    EXPECT_EQ(reader.SlotHeader(2), feed.data() + VCAM_HEADER_BYTES);
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        EXPECT_EQ(reader.SlotPixels(i), reader.SlotHeader(i) + VCAM_SLOT_HEADER_BYTES);
    }

    // Moving them later makes it another producer: no read until the next look resolves them anew.
    feed.SetSlotOffset(0, VCAM_HEADER_BYTES);
    // Counter 3 selects slot 3 % 3 = 0, the very slot that moved, so a reader still using its old
    // address would hand out the wrong memory.
    feed.SetCounter(3);
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.SlotHeader(0), feed.data() + VCAM_HEADER_BYTES);
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), feed.data() + VCAM_HEADER_BYTES + VCAM_SLOT_HEADER_BYTES);
}

// Producer A's feed, taken over by B (another size, its slots packed behind the header for it)
// while the reader was not looking: nothing is read at A's geometry, and the next look serves B.
TEST(FeedHeader, AnotherProducersHeaderIsResolvedAnewAndNeverReadAtTheOldGeometry) {
    // The second case keeps the size, so the frame interval and the counter are all that differ.
    // It shows that the interval alone is enough to mark another producer.
    const struct {
        const char* name;
        int32_t width, height;
        int64_t interval;
    } cases[] = {
        {"another size", kWidth / 2, kHeight / 2, 333333},
        {"another frame interval", kWidth, kHeight, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed = Feed::Running(41);
        FeedViewReader reader = ResolvedReader(feed);
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
        // For the half-size case a slot takes its header plus 32 * 16 * 3 / 2 = 768 bytes. B's
        // slots 1 and 2 thus begin inside what was A's slot 0, where reading at A's size would mix
        // several of B's frames.
        const std::size_t slotBytes = VCAM_SLOT_HEADER_BYTES + std::size_t(c.width) * c.height * 3 / 2;
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) feed.SetSlotOffset(i, uint32_t(VCAM_HEADER_BYTES + i * slotBytes));
        feed.SetSize(c.width, c.height);
        feed.SetFrameInterval(c.interval);
        // The counter falls from 41 to 2, as a new producer counts from its own start. It selects
        // slot 2.
        feed.SetCounter(2);

        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr) << "read at A's geometry";
        EXPECT_EQ(reader.NewestFrame(c.width, c.height), nullptr) << "read before the slots were resolved for B";
        // ProducerSettings() keeps what was resolved last, while Settings() follows the header.
        // Until the next State() the reader therefore still names A.
        EXPECT_EQ(reader.ProducerSettings(), (CameraSettings{kWidth, kHeight, 333333}));
        EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(reader.ProducerSettings(), (CameraSettings{c.width, c.height, c.interval}));
        EXPECT_EQ(reader.LastCounter(), 0u) << "B's frames are counted afresh";
        // Where only the interval changed, A's size is also B's and the read succeeds. Where the
        // size changed, the old size must stay refused even after resolution.
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), c.width == kWidth ? reader.SlotPixels(2) : nullptr);
        EXPECT_EQ(reader.NewestFrame(c.width, c.height), feed.data() + VCAM_HEADER_BYTES + 2 * slotBytes +
                                                             VCAM_SLOT_HEADER_BYTES);
    }
}

TEST(FeedHeader, NoFrameWhileTheProducerDoesNotRun) {
    // A producer taking the feed over says "not ready" while it lays out its header.
    for (int32_t state : {1, 0, int32_t{VCAM_STATE_CLOSED}, -1}) {
        Feed feed = Feed::Running(1);
        FeedViewReader reader = ResolvedReader(feed);
        // State() is not called after this change: NewestFrame has to look at the state itself on
        // every read.
        feed.SetState(state);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr) << state;
        // The header's other fields did not change, so the slots resolved before are still valid
        // and reading goes on without another State().
        feed.SetState(VCAM_STATE_RUNNING);
        EXPECT_NE(reader.NewestFrame(kWidth, kHeight), nullptr) << state;
    }
}

TEST(FeedHeader, SettingsAreTheHeaderFieldsAsTheyAreNow) {
    Feed feed;
    feed.SetSize(1280, 720);
    feed.SetFrameInterval(400000);
    const FeedViewReader reader = feed.Reader();
    EXPECT_EQ(reader.Settings(), (CameraSettings{1280, 720, 400000}));
    // Settings() reports without judging, so impossible values come through unchanged. The lowest
    // 64-bit value is written as a subtraction because its magnitude does not fit a signed
    // literal.
    feed.SetSize(-5, 7);
    feed.SetFrameInterval(-9223372036854775807LL - 1);
    EXPECT_EQ(reader.Settings(), (CameraSettings{-5, 7, -9223372036854775807LL - 1}));
}

TEST(FeedHeader, PublishCounterIsTheCounterOfARunningProducerAndOnlyALook) {
    const struct {
        const char* name;
        std::size_t bytes;
        int32_t state;
        bool given;
    } cases[] = {
        {"running", kFeedBytes, VCAM_STATE_RUNNING, true},
        {"closed", kFeedBytes, VCAM_STATE_CLOSED, false},
        {"not ready yet", kFeedBytes, 0, false},
        {"a view without the whole header", VCAM_HEADER_BYTES - 1, VCAM_STATE_RUNNING, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case holds no complete header, so its running state must not be enough to give
        // the counter.
        Feed block(c.bytes);
        block.SetState(c.state);
        block.SetCounter(77);
        const FeedViewReader reader = block.Reader();
        uint32_t counter = 0;
        EXPECT_EQ(reader.PublishCounter(counter), c.given);
        if (c.given) {
            EXPECT_EQ(counter, 77u);
        }
    }
    // Looks do not count as reads of an unchanged counter: the first stale read stays the
    // eleventh (the first read sees a change from a fresh reader's 0).
    Feed block = Feed::Running(5);
    FeedViewReader reader = ResolvedReader(block);
    // The first read sees 5 after 0, which is a change. Reads 2 to 10 are repeats 1 to 9 and still
    // give the frame; read 11 is the tenth repeat and gives none. If the five looks in each round
    // counted, the frame would be gone by the third read.
    for (int read = 1; read <= kStaleReadCount; ++read) {
        uint32_t counter = 0;
        for (int look = 0; look < 5; ++look) ASSERT_TRUE(reader.PublishCounter(counter));
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr) << read;
    }
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
}

TEST(FeedHeader, NewestSlotIsCounterModThree) {
    // The values near the top of the range show that the remainder is taken unsigned: 4294967295
    // is divisible by 3 and gives slot 0, whereas the same bits read as -1 would give a negative
    // index.
    const struct {
        uint32_t counter;
        int slot;
    } cases[] = {{7, 1}, {0, 0}, {4294967295u, 0}, {2, 2}, {4294967294u, 2}};
    for (const auto& c : cases) {
        Feed feed = Feed::Running(c.counter);
        FeedViewReader reader = ResolvedReader(feed);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), reader.SlotPixels(c.slot)) << c.counter;
    }
}

// Reads until the first one that gives no frame; the number of that read (1-based), 0 if none in
// maxReads reads.
int FirstStaleRead(FeedViewReader& reader, Feed& feed, int maxReads, bool advanceCounter) {
    for (int read = 1; read <= maxReads; ++read) {
        // Read n finds counter n, which differs from the n - 1 of the read before, so no read is
        // ever a repeat.
        if (advanceCounter) {
            feed.SetCounter(static_cast<uint32_t>(read));
        }
        if (reader.NewestFrame(kWidth, kHeight) == nullptr) {
            return read;
        }
    }
    return 0;
}

TEST(FeedHeader, TenthReadOfAnUnchangedCounterGivesNoFrame) {
    // With counter 0 even the first read looks like a repeat, because a fresh reader also starts
    // from 0, so the tenth read is the tenth repeat. With counter 5 the first read is a change,
    // which moves the limit to the eleventh.
    const struct {
        uint32_t counter;
        int firstStaleRead;
    } cases[] = {{0, 10}, {5, 11}};  // a fresh reader's last counter is 0
    for (const auto& c : cases) {
        Feed feed = Feed::Running(c.counter);
        FeedViewReader reader = ResolvedReader(feed);
        EXPECT_EQ(FirstStaleRead(reader, feed, 20, false), c.firstStaleRead) << c.counter;
    }

    Feed feed = Feed::Running();
    FeedViewReader reader = ResolvedReader(feed);
    // A thousand reads go far beyond the limit of ten. A producer that keeps publishing is never
    // stale, and each change sets the repeat count back to 0.
    EXPECT_EQ(FirstStaleRead(reader, feed, 1000, true), 0);
    EXPECT_EQ(reader.RepeatCount(), 0);
}

TEST(FeedHeader, ClosedStateGivesNoFrameAndLeavesTheStalenessCountAlone) {
    Feed feed = Feed::Running(4);
    FeedViewReader reader = ResolvedReader(feed);
    ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
    ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
    EXPECT_EQ(reader.LastCounter(), 4u);
    EXPECT_EQ(reader.RepeatCount(), 1);

    feed.SetState(VCAM_STATE_CLOSED);
    // The new counter must go unnoticed while the feed is closed: the last counter stays 4.
    feed.SetCounter(9);
    // Twelve refused reads are more than the staleness limit, so the check of the repeat count
    // below would fail if they were counted.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
    }
    EXPECT_EQ(reader.State(), VCAM_STATE_CLOSED);
    EXPECT_EQ(reader.LastCounter(), 4u);
    EXPECT_EQ(reader.RepeatCount(), 1);
}

// The span a reader maps for a header: the end of its farthest slot's frame, or the header alone.
TEST(FeedHeader, SpanIsTheEndOfTheFarthestFrameTheHeaderDescribes) {
    constexpr uint64_t kLargestFrame = uint64_t{kMaxFrameDimension} * kMaxFrameDimension * 3 / 2;
    // The last offset at which a frame of the largest size still ends within kMaxFeedBytes. It is
    // also where slot 2 lies when three such frames are packed behind the header.
    constexpr uint32_t kLastLargestSlot = uint32_t(kMaxFeedBytes - VCAM_SLOT_HEADER_BYTES - kLargestFrame);
    // The span depends on size, interval and slot offsets, but not on the state. A header that
    // breaks a limit gets the header's own size back, enough to go on watching it without mapping
    // what it claims.
    const struct {
        const char* name;
        void (*edit)(Feed&);
        uint64_t span;
    } cases[] = {
        {"packed slots", [](Feed&) {}, kFeedBytes},
        {"slots in another order", [](Feed& b) {
             b.SetSlotOffset(0, VCAM_HEADER_BYTES + 2 * kSlotBytes);
             b.SetSlotOffset(2, VCAM_HEADER_BYTES);
         }, kFeedBytes},
        {"all slots at the header", [](Feed& b) {
             // Offset 0 puts the slots on top of the header, which is allowed. The span is then
             // one slot long, its header and 3072 bytes of frame, since the farthest end counts
             // and not the number of slots.
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) b.SetSlotOffset(i, 0);
         }, VCAM_SLOT_HEADER_BYTES + kFrameBytes},
        {"a slot far behind the others", [](Feed& b) { b.SetSlotOffset(1, 1000000); },
         1000000 + kSlotBytes},
        {"state not running", [](Feed& b) { b.SetState(1); }, kFeedBytes},
        {"2 x 2 frames", [](Feed& b) {
             // A 2 x 2 frame takes 2 * 2 * 3 / 2 = 6 bytes, and with the slot header in front of
             // it a slot takes 38.
             b.SetSize(2, 2);
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) b.SetSlotOffset(i, VCAM_HEADER_BYTES + i * 38);
         }, VCAM_HEADER_BYTES + 3 * 38},
        {"largest frames packed", [](Feed& b) {
             b.SetSize(kMaxFrameDimension, kMaxFrameDimension);
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
                 b.SetSlotOffset(i, uint32_t(VCAM_HEADER_BYTES + i * (VCAM_SLOT_HEADER_BYTES + kLargestFrame)));
             }
         }, kMaxFeedBytes},
        {"largest frames, last slot one byte further", [](Feed& b) {
             // Slots 0 and 1 keep their small offsets, so slot 2 alone, one byte too far, makes
             // the whole header unusable.
             b.SetSize(kMaxFrameDimension, kMaxFrameDimension);
             b.SetSlotOffset(2, kLastLargestSlot + 1);
         }, VCAM_HEADER_BYTES},
        {"small frames, a slot beyond the largest feed", [](Feed& b) { b.SetSlotOffset(0, 0xfffffff0u); },
         VCAM_HEADER_BYTES},
        {"odd width", [](Feed& b) { b.SetSize(kWidth - 1, kHeight); }, VCAM_HEADER_BYTES},
        {"negative size", [](Feed& b) { b.SetSize(-kWidth, -kHeight); }, VCAM_HEADER_BYTES},
        {"frame interval below 1000 fps", [](Feed& b) { b.SetFrameInterval(kMinFrameInterval - 1); },
         VCAM_HEADER_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed = Feed::Running();
        c.edit(feed);
        // Only the header is given: the span is decided before the rest is mapped.
        EXPECT_EQ(FeedSpanBytes(feed.data(), VCAM_HEADER_BYTES), c.span);
    }
    // Three frames of 16384 * 16384 * 3 / 2 = 402653184 bytes make 1207959552; the three slot
    // headers and the feed's header account for the other 144.
    EXPECT_EQ(kMaxFeedBytes, 1207959696u);
    const Feed feed = Feed::Running();
    // Without a complete header there is nothing to judge, so the answer is 0, unlike the header's
    // size that a complete but unusable header gets.
    EXPECT_EQ(FeedSpanBytes(feed.data(), VCAM_HEADER_BYTES - 1), 0u);
    EXPECT_EQ(FeedSpanBytes(nullptr, kFeedBytes), 0u);
}

// A view of the span a header gave resolves that header's slots; a header rewritten in between
// to need more is unusable over it.
TEST(FeedHeader, ViewOfTheSpanHoldsTheFramesOfItsHeaderOnly) {
    Feed feed = Feed::Running(1);
    // The reader is given exactly this span. If it came out one byte short, the frame in slot 2
    // would no longer fit and the state below would not be running.
    const std::size_t span = FeedSpanBytes(feed.data(), VCAM_HEADER_BYTES);
    FeedViewReader reader(feed.data(), span);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);

    // Slot 2 now ends two bytes past the span taken before the change, so a reader over the old
    // view must refuse the header although the header itself is valid.
    feed.SetSlotOffset(2, VCAM_HEADER_BYTES + 2 * kSlotBytes + 2);
    FeedViewReader moved(feed.data(), span);
    EXPECT_EQ(moved.State(), kFeedStateUnusable);
    // Over the header alone a running producer is unusable, because none of its slots fits the
    // view. The closed state needs no slots and is therefore still reported as it is.
    FeedViewReader headerOnly(feed.data(), VCAM_HEADER_BYTES);
    EXPECT_EQ(headerOnly.State(), kFeedStateUnusable);
    feed.SetState(VCAM_STATE_CLOSED);
    EXPECT_EQ(headerOnly.State(), VCAM_STATE_CLOSED);
}

// A copy that began at the chosen counter is whole while the producer has published at most one
// frame since: frame chosen + 3 is the first to go into the same slot again.
TEST(FeedHeader, CopiedFrameIsWholeUntilTheCounterReachesTwoPastTheChosenOne) {
    // Frame 7 lies in slot 7 % 3 = 1. At counter 8 the producer can be writing frame 9, into slot
    // 0. At counter 9 it may already be writing frame 10, which goes into slot 1 again, so the
    // copy no longer counts as whole. A counter that went back, from 7 to 6, is refused as well.
    const struct {
        uint32_t chosen;
        uint32_t afterCopy;
        bool whole;
    } cases[] = {
        {7, 7, true},           {7, 8, true},           {7, 9, false},
        {7, 10, false},         {7, 6, false},          {7, 0x80000007u, false},
        {0xffffffffu, 0, true}, {0xffffffffu, 1, false}, {0xfffffffeu, 0xffffffffu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen << " then " << c.afterCopy);
        Feed feed = Feed::Running(c.chosen);
        FeedViewReader reader = ResolvedReader(feed);
        // NewestFrame records the counter it chose by, and CopiedFrameWhole compares the header's
        // counter with that one. The check therefore belongs to the latest read and has to follow
        // it.
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
        feed.SetCounter(c.afterCopy);
        EXPECT_EQ(reader.CopiedFrameWhole(), c.whole);
    }
}

// CopyNewestFrame with a producer that publishes `advance[i]` frames while copy i runs.
TEST(FeedHeader, OvertakenCopyIsMadeOnceMoreFromTheNewestSlot) {
    // With {5, 1} the first copy reads slot 100 % 3 = 1 while the counter goes to 105, five ahead,
    // so it is discarded. The second reads slot 105 % 3 = 0 while the counter goes to 106, one
    // ahead, and is whole.
    const struct {
        const char* name;
        uint32_t advance[kFrameCopyAttempts];
        bool whole;
        int copies;
        uint32_t lastCopiedCounter;  // the counter whose slot the last copy read
    } cases[] = {
        {"producer idle", {0, 0}, true, 1, 100},
        {"one frame published during the copy", {1, 0}, true, 1, 100},
        {"two frames published during the copy", {2, 0}, true, 2, 102},
        {"first copy overtaken, second one frame behind", {5, 1}, true, 2, 105},
        {"both copies overtaken", {2, 2}, false, 2, 102},
        {"both copies overtaken by far", {30, 40}, false, 2, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed = Feed::Running(100);
        FeedViewReader reader = ResolvedReader(feed);
        int copies = 0;
        const uint8_t* lastCopied = nullptr;
        uint32_t counter = 100;
        // The callback plays both parts: it notes which pixels it was given, as the copying
        // camera, and then moves the counter on, as a producer publishing meanwhile.
        const bool whole = reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t* pixels) {
            lastCopied = pixels;
            // Each copy uses up one entry, and the array has as many entries as the reader may
            // make attempts. A further attempt would index past its end.
            counter += c.advance[copies++];
            feed.SetCounter(counter);
        });
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(lastCopied, reader.SlotPixels(static_cast<int>(c.lastCopiedCounter % VCAM_SLOT_COUNT)));
        EXPECT_EQ(reader.RepeatCount(), 0) << "a second copy is part of the same read, not a repeat";
        // The risk is checked only for reads that gave a frame, since only those leave something
        // to keep for the next read.
        if (whole) {
            EXPECT_EQ(reader.NextReadAtRisk(), c.copies > 1) << "a producer that overtakes a copy";
        }
    }
}

// The frame a whole read gives is worth keeping for the next read exactly when that read may fail:
// one read before the staleness rule gives none, and after an overtaken copy.
TEST(FeedHeader, NextReadIsAtRiskOneReadBeforeTheStalenessRuleGivesNone) {
    Feed feed = Feed::Running(5);
    FeedViewReader reader = ResolvedReader(feed);
    // The callback copies nothing: the counters alone decide whether a read succeeds and whether
    // the next one is at risk.
    const auto read = [&] { return reader.CopyNewestFrame(kWidth, kHeight, [](const uint8_t*) {}); };
    ASSERT_TRUE(read());  // a new counter
    // Repeats 1 to 9 each succeed, and no risk may be reported before any of them. After the ninth
    // the next unchanged read would be the tenth repeat, so the answer turns true just after the
    // loop.
    for (int repeat = 1; repeat < kStaleReadCount; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        EXPECT_FALSE(reader.NextReadAtRisk());
        ASSERT_TRUE(read());
    }
    EXPECT_TRUE(reader.NextReadAtRisk()) << "the next unchanged read gives no frame";
    EXPECT_FALSE(read());
    // One new counter ends the staleness at once. The repeat count starts over, and the risk goes
    // with it.
    feed.SetCounter(6);
    ASSERT_TRUE(read());
    EXPECT_FALSE(reader.NextReadAtRisk()) << "a producer that publishes again";
}

TEST(FeedHeader, CopyNewestFrameCopiesNothingWithoutAFrame) {
    Feed feed = Feed::Running(3);
    FeedViewReader reader = ResolvedReader(feed);
    // Closed before the read begins: the callback must not run at all, as there are no pixels it
    // could be given.
    feed.SetState(VCAM_STATE_CLOSED);
    int copies = 0;
    EXPECT_FALSE(reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t*) { ++copies; }));
    // Closed while the first copy runs: no second copy from a closed feed.
    feed.SetState(VCAM_STATE_RUNNING);
    EXPECT_FALSE(reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t*) {
        ++copies;
        // Moving from 3 to 9 marks this copy as overtaken, which would normally lead to a second
        // one. The retry looks at the state again, finds the feed closed and gives up.
        feed.SetCounter(9);
        feed.SetState(VCAM_STATE_CLOSED);
    }));
    // The count covers both calls: none from the closed feed and one from the feed that closed
    // during the copy.
    EXPECT_EQ(copies, 1);
}

// A header a producer could write, and whether the reader may use it.
struct HeaderCase {
    // Each row makes its change to a valid running feed, so the name describes the one thing that
    // decides whether the header is usable.
    const char* name;
    void (*edit)(Feed&);
    bool usable;
};

// A slot at this offset ends with the last byte of the view. Slot 2 of the packed layout already
// lies here.
constexpr uint32_t kLastFittingSlotOffset = kFeedBytes - kSlotBytes;

// Several rows catch arithmetic done in too few bits: 65536 * 65536 is 0 in 32 bits, so such a
// frame would seem to fit anywhere, and 0xfffffff0 plus the slot header wraps round to a small
// offset. Two negative sides have a positive product, so each side must be checked by itself.
// Overlapping slots are accepted, because only the bounds of the view matter.
const HeaderCase kHeaderCases[] = {
    {"as laid out", [](Feed&) {}, true},
    {"slot ending exactly at the view's end", [](Feed& b) { b.SetSlotOffset(1, kLastFittingSlotOffset); }, true},
    {"slots overlapping each other and the header",
     [](Feed& b) {
         b.SetSlotOffset(0, 0);
         b.SetSlotOffset(1, 1);
         b.SetSlotOffset(2, 0);
     },
     true},
    {"slot one byte past the view's end", [](Feed& b) { b.SetSlotOffset(2, kLastFittingSlotOffset + 1); }, false},
    {"slot offset at the view's end", [](Feed& b) { b.SetSlotOffset(0, kFeedBytes); }, false},
    {"slot offset far beyond the view", [](Feed& b) { b.SetSlotOffset(1, 0x7fffffffu); }, false},
    {"slot offset that wraps 32 bits with the slot header", [](Feed& b) { b.SetSlotOffset(0, 0xfffffff0u); }, false},
    {"largest slot offset", [](Feed& b) { b.SetSlotOffset(2, 0xffffffffu); }, false},
    {"frame larger than the view", [](Feed& b) { b.SetSize(kWidth, kHeight * 2); }, false},
    {"frame of 16384 x 16384", [](Feed& b) { b.SetSize(16384, 16384); }, false},
    {"frame whose byte count overflows 32 bits", [](Feed& b) { b.SetSize(65536, 65536); }, false},
    {"largest sizes", [](Feed& b) { b.SetSize(2147483647, 2147483647); }, false},
    {"zero width", [](Feed& b) { b.SetSize(0, kHeight); }, false},
    {"zero height", [](Feed& b) { b.SetSize(kWidth, 0); }, false},
    {"negative width", [](Feed& b) { b.SetSize(-kWidth, kHeight); }, false},
    {"negative sizes whose product is positive", [](Feed& b) { b.SetSize(-kWidth, -kHeight); }, false},
    {"odd width", [](Feed& b) { b.SetSize(kWidth - 1, kHeight); }, false},
    {"odd height", [](Feed& b) { b.SetSize(kWidth, kHeight - 1); }, false},
    {"zero frame interval", [](Feed& b) { b.SetFrameInterval(0); }, false},
    {"negative frame interval", [](Feed& b) { b.SetFrameInterval(-333333); }, false},
    {"frame interval above ten seconds", [](Feed& b) { b.SetFrameInterval(kMaxFrameInterval + 1); }, false},
    {"frame interval of 1000 frames per second", [](Feed& b) { b.SetFrameInterval(kMinFrameInterval); }, true},
    {"frame interval below 1000 frames per second", [](Feed& b) { b.SetFrameInterval(kMinFrameInterval - 1); }, false},
    {"frame interval of 100 ns", [](Feed& b) { b.SetFrameInterval(1); }, false},
};

TEST(FeedHeader, RunningProducerWithAnUnusableHeaderCountsAsNotReady) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        // The feed is valid and running until the edit, so a refusal can come only from the row's
        // change.
        Feed feed = Feed::Running();
        c.edit(feed);
        FeedViewReader reader = feed.Reader();
        if (c.usable) {
            EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
            EXPECT_TRUE(reader.SlotsResolved());
            EXPECT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
        } else {
            // The header still says running, but the reader answers with its own state instead, so
            // that a caller needs only State() to know there is nothing to read.
            EXPECT_EQ(reader.State(), kFeedStateUnusable);
            EXPECT_FALSE(reader.SlotsResolved());
            EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
        }
    }
}

TEST(FeedHeader, HeaderSpoiledAfterResolutionStopsReadsUntilItIsMended) {
    for (const HeaderCase& c : kHeaderCases) {
        // Only the rows with an unusable header fit here, since the checks below expect the next
        // State() to refuse it.
        if (c.usable) {
            continue;
        }
        SCOPED_TRACE(c.name);
        Feed feed = Feed::Running();
        FeedViewReader reader = ResolvedReader(feed);
        // Reading at counter 1 leaves a last counter that differs from the spoiled header's 2, so
        // a refused read that recorded the counter would show.
        feed.SetCounter(1);
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);

        c.edit(feed);
        feed.SetCounter(2);
        // Any field of it announces another producer, and this one is unusable.
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
        EXPECT_EQ(reader.LastCounter(), 1u);  // a refused read counts nothing
        // The look drops the slots resolved earlier, so the reader cannot go on serving addresses
        // that belonged to the header before.
        EXPECT_EQ(reader.State(), kFeedStateUnusable);
        EXPECT_FALSE(reader.SlotsResolved());
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);

        Feed mended;
        // Copies a fresh feed's header from the slot table to its end, which brings back offsets,
        // size and interval. State and counter lie outside that range and stay as they were: still
        // running, and at counter 2, which is why slot 2 is expected below.
        std::memcpy(const_cast<uint8_t*>(feed.data()) + VCAM_OFFSET_SLOT0, mended.data() + VCAM_OFFSET_SLOT0,
                    VCAM_HEADER_BYTES - VCAM_OFFSET_SLOT0);
        EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), reader.SlotPixels(2));
    }
}

TEST(FeedHeader, ReadsOnlyAtTheResolvedProducersSize) {
    Feed feed = Feed::Running(2);
    FeedViewReader reader = ResolvedReader(feed);
    // The halved sizes would fit easily inside a slot and are refused all the same, because a read
    // must ask for exactly the resolved size and not merely for one that stays in bounds.
    for (const ScaleSize size : {ScaleSize{kWidth, kHeight + 2}, ScaleSize{0, kHeight}, ScaleSize{kWidth, -kHeight},
                                 ScaleSize{2147483647, 2147483647}, ScaleSize{kWidth / 2, kHeight},
                                 ScaleSize{kWidth, kHeight / 2}}) {
        EXPECT_EQ(reader.NewestFrame(size.width, size.height), nullptr) << size.width << "x" << size.height;
    }
    // The feed's counter is 2, so a last counter of 0 shows that the refused reads recorded
    // nothing. The read at the right size then succeeds as if they had not happened.
    EXPECT_EQ(reader.LastCounter(), 0u);
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), reader.SlotPixels(2));
}

TEST(FeedHeader, UnalignedViewIsReadCorrectly) {
    // One spare byte lets the view begin at an odd address, where no field of more than one byte
    // is aligned. The reader must fetch its fields without relying on alignment.
    std::vector<uint8_t> bytes(kFeedBytes + 1);
    const Feed feed = Feed::Running(7);
    std::memcpy(bytes.data() + 1, feed.data(), kFeedBytes);
    FeedViewReader reader(bytes.data() + 1, kFeedBytes);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.Settings(), (CameraSettings{kWidth, kHeight, 333333}));
    // Counter 7 selects slot 1, one slot behind the header, and the address is expected relative
    // to the shifted start of the view.
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight),
              bytes.data() + 1 + VCAM_HEADER_BYTES + kSlotBytes + VCAM_SLOT_HEADER_BYTES);
}

// Random headers over views of random size: every frame handed out lies inside the view.
TEST(FeedHeader, RandomHeadersNeverGiveAFrameOutsideTheView) {
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back on the next run of the same build.
    std::mt19937 random(20261222);
    // Picks one candidate at random. Purely random 32-bit values would almost never form a usable
    // header, so the lists below mix them with values near the limits.
    auto pick = [&](std::initializer_list<uint32_t> values) {
        return *(values.begin() + random() % values.size());
    };
    int framesGiven = 0;
    for (int round = 0; round < 20000; ++round) {
        // From the bare header up to nearly two normal feeds of slot space, so that some views
        // hold all the frames and others cut them off.
        Feed feed(VCAM_HEADER_BYTES + random() % (2 * kFeedBytes));
        feed.SetState(VCAM_STATE_RUNNING);
        feed.SetCounter(random());
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
            // The candidates are the feed's start, somewhere inside the view, anywhere in 32 bits,
            // within the last 64 bytes of the view or just at its end, and the largest offset.
            feed.SetSlotOffset(i, pick({0u, uint32_t(random() % feed.size()), uint32_t(random()),
                                         uint32_t(feed.size() - random() % 64), 0xffffffffu}));
        }
        const auto size = [&] {
            // Small sizes and 2 are likely to fit, 16384 is the largest side allowed, and
            // 0x80000000 becomes the most negative 32-bit value.
            return int32_t(pick({uint32_t(random() % 130), uint32_t(random()), 2u, 16384u, 0x80000000u}));
        };
        feed.SetSize(size(), size());
        FeedViewReader reader = feed.Reader();
        // The answer is ignored, but the call is needed: it resolves the slots, without which no
        // read could give a frame.
        reader.State();
        // Mostly the size the reader resolved (what the camera asks for), sometimes anything.
        const bool asResolved = random() % 4 != 0;
        const int32_t sourceWidth = asResolved ? reader.ProducerSettings().width : size();
        const int32_t sourceHeight = asResolved ? reader.ProducerSettings().height : size();
        if (const uint8_t* frame = reader.NewestFrame(sourceWidth, sourceHeight)) {
            ++framesGiven;
            const CameraSettings header = reader.Settings();
            // A slot may begin at offset 0, so the lowest possible address for pixels is one slot
            // header into the view.
            ASSERT_GE(frame, feed.data() + VCAM_SLOT_HEADER_BYTES);
            // This is the offset at which the frame's pixels begin. Adding the frame's byte count
            // gives its end, which may equal the view's size but not exceed it.
            const std::size_t end = static_cast<std::size_t>(frame - feed.data());
            ASSERT_LE(end + ScaleSourceBytes(header.width, header.height), feed.size());
            // Checked for the size that was asked for as well as for the header's, so a frame
            // handed out at a size other than the header's would be caught if it ran past the
            // view.
            ASSERT_LE(end + ScaleSourceBytes(sourceWidth, sourceHeight), feed.size());
        }
    }
    EXPECT_GT(framesGiven, 0);  // the generator does reach the accepting paths
}

}  // namespace
