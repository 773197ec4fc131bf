// The reader's logic over a byte view of the shared block: header checks, slot resolution, slot
// choice and staleness. The blocks are heap buffers of exactly the view's size, so the sanitizer
// build catches any read past the view.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "camera/channel_header.h"
#include "camera/frame_scaler.h"

namespace {

// Tests ChannelViewReader and ChannelSpanBytes on shared blocks built in ordinary memory. Block
// plays the producer by writing raw header fields, and readers look straight into its buffer, so a
// field changed after a reader was made is seen by that reader's next call. The order of calls
// matters: State has to see a running producer with a usable header before NewestFrame can give
// out slot pixels. The tests follow a reader through that resolution, then through stale counters,
// closed producers, overtaken copies and spoiled headers, and end with random headers.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
// 64 * 32 * 3 / 2 = 3072 bytes, one NV12 frame.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr std::size_t kSlotBytes = VCAM_SLOT_HEADER_BYTES + kFrameBytes;
constexpr std::size_t kBlockBytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * kSlotBytes;

// A shared block laid out as a producer lays it out, with slots packed behind the header.
class Block {
public:
    // The buffer starts zeroed, so state and counter are 0 and the producer does not count as
    // running until SetState says so. A buffer shorter than the header is left all zero, because
    // the setters would write past its end.
    explicit Block(std::size_t bytes = kBlockBytes) : bytes_(bytes) {
        if (bytes >= VCAM_HEADER_BYTES) {
            for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
                SetSlotOffset(i, static_cast<uint32_t>(VCAM_HEADER_BYTES + i * kSlotBytes));
            }
            SetSize(kWidth, kHeight);
            SetFrameInterval(333333);
        }
    }

    // Copies the bytes instead of storing through a cast pointer, so the offset needs no
    // alignment. There is no bounds check: offset plus the value's size must lie within the
    // buffer.
    template <typename T>
    void Put(std::size_t offset, T value) { std::memcpy(bytes_.data() + offset, &value, sizeof value); }
    void SetCounter(uint32_t counter) { Put(VCAM_OFFSET_WRITE_COUNTER, counter); }
    void SetState(int32_t state) { Put(VCAM_OFFSET_STATE, state); }
    void SetSlotOffset(int slot, uint32_t offset) { Put(VCAM_OFFSET_SLOT0 + 4 * slot, offset); }
    void SetSize(int32_t width, int32_t height) {
        Put(VCAM_OFFSET_WIDTH, width);
        Put(VCAM_OFFSET_HEIGHT, height);
    }
    void SetFrameInterval(int64_t interval) { Put(VCAM_OFFSET_FRAME_INTERVAL, interval); }

    // A block whose producer runs and whose newest frame has the given counter.
    static Block Running(uint32_t counter = 0) {
        Block block;
        block.SetState(VCAM_STATE_RUNNING);
        block.SetCounter(counter);
        return block;
    }

    const uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // The reader points into this block's buffer, so the block must outlive it. A copied Block has
    // its own buffer, and changes to the copy do not reach this reader.
    ChannelViewReader Reader() const { return ChannelViewReader(data(), size()); }

private:
    std::vector<uint8_t> bytes_;
};

// A reader that has seen the running state and resolved its slots.
ChannelViewReader ResolvedReader(const Block& block) {
    ChannelViewReader reader = block.Reader();
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_TRUE(reader.SlotsResolved());
    return reader;
}

TEST(ChannelHeader, ViewTooSmallForTheHeaderIsNeverRunning) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{12}, std::size_t{VCAM_HEADER_BYTES - 1}}) {
        Block block(bytes);
        // An empty buffer has no room for the state field, so the write is skipped there.
        if (bytes > VCAM_OFFSET_STATE) {
            block.SetState(VCAM_STATE_RUNNING);
        }
        ChannelViewReader reader = block.Reader();
        EXPECT_EQ(reader.State(), kChannelStateUnusable) << bytes;
        EXPECT_FALSE(reader.SlotsResolved());
        EXPECT_EQ(reader.Settings(), (CameraSettings{0, 0, 0}));
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
    }
    // A null view is unusable even when its stated size would be large enough for a header.
    ChannelViewReader none(nullptr, 4096);
    EXPECT_EQ(none.State(), kChannelStateUnusable);
}

TEST(ChannelHeader, SlotsResolveAtTheFirstRunningStateFromTheOffsetsOfThatMoment) {
    Block block;
    // State 1 is passed on as it stands, but the slots stay unresolved, so the offsets may still
    // change.
    block.SetState(1);
    ChannelViewReader reader = block.Reader();
    EXPECT_EQ(reader.State(), 1);
    EXPECT_FALSE(reader.SlotsResolved());

    // The producer rearranges its slots before it starts running.
    block.SetSlotOffset(0, VCAM_HEADER_BYTES + 2 * kSlotBytes);
    block.SetSlotOffset(2, VCAM_HEADER_BYTES);
    block.SetState(VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    ASSERT_TRUE(reader.SlotsResolved());
    EXPECT_EQ(reader.SlotHeader(0), block.data() + VCAM_HEADER_BYTES + 2 * kSlotBytes);
    EXPECT_EQ(reader.SlotHeader(1), block.data() + VCAM_HEADER_BYTES + kSlotBytes);
    EXPECT_EQ(reader.SlotHeader(2), block.data() + VCAM_HEADER_BYTES);
    for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
        EXPECT_EQ(reader.SlotPixels(i), reader.SlotHeader(i) + VCAM_SLOT_HEADER_BYTES);
    }

    // Moving them later is not followed by this reader.
    block.SetSlotOffset(0, VCAM_HEADER_BYTES);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.SlotHeader(0), block.data() + VCAM_HEADER_BYTES + 2 * kSlotBytes);
}

TEST(ChannelHeader, SettingsAreTheHeaderFieldsAsTheyAreNow) {
    Block block;
    block.SetSize(1280, 720);
    block.SetFrameInterval(400000);
    const ChannelViewReader reader = block.Reader();
    EXPECT_EQ(reader.Settings(), (CameraSettings{1280, 720, 400000}));
    // Settings hands back the raw fields without judging them, so a caller has to expect negative
    // sizes and any interval.
    block.SetSize(-5, 7);
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not
    // fit a long long literal.
    block.SetFrameInterval(-9223372036854775807LL - 1);
    EXPECT_EQ(reader.Settings(), (CameraSettings{-5, 7, -9223372036854775807LL - 1}));
}

TEST(ChannelHeader, PublishCounterIsTheCounterOfARunningProducerAndOnlyALook) {
    const struct {
        const char* name;
        std::size_t bytes;
        int32_t state;
        bool given;
    } cases[] = {
        {"running", kBlockBytes, VCAM_STATE_RUNNING, true},
        {"closed", kBlockBytes, VCAM_STATE_CLOSED, false},
        {"not ready yet", kBlockBytes, 0, false},
        {"a view without the whole header", VCAM_HEADER_BYTES - 1, VCAM_STATE_RUNNING, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block block(c.bytes);
        block.SetState(c.state);
        block.SetCounter(77);
        const ChannelViewReader reader = block.Reader();
        uint32_t counter = 0;
        EXPECT_EQ(reader.PublishCounter(counter), c.given);
        // The counter is checked only on success; this test demands nothing of the output argument
        // when the call returns false.
        if (c.given) {
            EXPECT_EQ(counter, 77u);
        }
    }
    // Looks do not count as reads of an unchanged counter: the first stale read stays the
    // eleventh (the first read sees a change from a fresh reader's 0).
    Block block = Block::Running(5);
    ChannelViewReader reader = ResolvedReader(block);
    for (int read = 1; read <= kStaleReadCount; ++read) {
        uint32_t counter = 0;
        // Five looks come before each read. If a look counted as a repeat, the frames would go
        // stale well before the tenth read.
        for (int look = 0; look < 5; ++look) ASSERT_TRUE(reader.PublishCounter(counter));
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr) << read;
    }
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
}

TEST(ChannelHeader, NewestSlotIsCounterModThree) {
    // The counter is unsigned: 4294967295 is divisible by 3 and selects slot 0, whereas read as a
    // signed -1 it would give a negative remainder.
    const struct {
        uint32_t counter;
        int slot;
    } cases[] = {{7, 1}, {0, 0}, {4294967295u, 0}, {2, 2}, {4294967294u, 2}};
    for (const auto& c : cases) {
        Block block = Block::Running(c.counter);
        ChannelViewReader reader = ResolvedReader(block);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), reader.SlotPixels(c.slot)) << c.counter;
    }
}

// Reads until the first one that gives no frame; the number of that read (1-based), 0 if none in
// maxReads reads.
int FirstStaleRead(ChannelViewReader& reader, Block& block, int maxReads, bool advanceCounter) {
    for (int read = 1; read <= maxReads; ++read) {
        // The counter is set to 1, 2, 3 and so on before each read, so starting from a block at 0
        // it differs from the previous value each time.
        if (advanceCounter) {
            block.SetCounter(static_cast<uint32_t>(read));
        }
        if (reader.NewestFrame(kWidth, kHeight) == nullptr) {
            return read;
        }
    }
    return 0;
}

TEST(ChannelHeader, TenthReadOfAnUnchangedCounterGivesNoFrame) {
    // With counter 0 the first read already matches the reader's initial value and is repeat 1, so
    // read 10 is repeat 10 and gives nothing. With counter 5 the first read is a change, which
    // moves the stale read to 11.
    const struct {
        uint32_t counter;
        int firstStaleRead;
    } cases[] = {{0, 10}, {5, 11}};  // a fresh reader's last counter is 0
    for (const auto& c : cases) {
        Block block = Block::Running(c.counter);
        ChannelViewReader reader = ResolvedReader(block);
        EXPECT_EQ(FirstStaleRead(reader, block, 20, false), c.firstStaleRead) << c.counter;
    }

    Block block = Block::Running();
    ChannelViewReader reader = ResolvedReader(block);
    EXPECT_EQ(FirstStaleRead(reader, block, 1000, true), 0);
    // Each change sets the count back to 0, so even 1000 reads leave no trace of staleness.
    EXPECT_EQ(reader.RepeatCount(), 0);
}

TEST(ChannelHeader, ClosedStateGivesNoFrameAndLeavesTheStalenessCountAlone) {
    Block block = Block::Running(4);
    ChannelViewReader reader = ResolvedReader(block);
    ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
    ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
    EXPECT_EQ(reader.LastCounter(), 4u);
    // The first read changed the last counter from 0 to 4, and the second was the first repeat.
    EXPECT_EQ(reader.RepeatCount(), 1);

    block.SetState(VCAM_STATE_CLOSED);
    block.SetCounter(9);
    // Twelve reads would be enough to go stale if they were counted. The unchanged LastCounter
    // also shows that counter 9 was not picked up while closed.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
    }
    EXPECT_EQ(reader.State(), VCAM_STATE_CLOSED);
    EXPECT_EQ(reader.LastCounter(), 4u);
    EXPECT_EQ(reader.RepeatCount(), 1);
}

// The span a reader maps for a header: the end of its farthest slot's frame, or the header alone.
TEST(ChannelHeader, SpanIsTheEndOfTheFarthestFrameTheHeaderDescribes) {
    constexpr uint64_t kLargestFrame = uint64_t{kMaxFrameDimension} * kMaxFrameDimension * 3 / 2;
    // The largest frame placed here ends exactly at kMaxChannelBytes. One byte further exceeds the
    // limit, and the span falls back to the header alone.
    constexpr uint32_t kLastLargestSlot = uint32_t(kMaxChannelBytes - VCAM_SLOT_HEADER_BYTES - kLargestFrame);
    // Each edit starts from a packed running block. A header that is unusable, or that needs more
    // than kMaxChannelBytes, yields VCAM_HEADER_BYTES, so its state can still be watched. State
    // itself does not affect the span, as the case with state 1 shows.
    const struct {
        const char* name;
        void (*edit)(Block&);
        uint64_t span;
    } cases[] = {
        {"packed slots", [](Block&) {}, kBlockBytes},
        {"slots in another order", [](Block& b) {
             b.SetSlotOffset(0, VCAM_HEADER_BYTES + 2 * kSlotBytes);
             b.SetSlotOffset(2, VCAM_HEADER_BYTES);
         }, kBlockBytes},
        {"all slots at the header", [](Block& b) {
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) b.SetSlotOffset(i, 0);
         }, VCAM_SLOT_HEADER_BYTES + kFrameBytes},
        {"a slot far behind the others", [](Block& b) { b.SetSlotOffset(1, 1000000); },
         1000000 + kSlotBytes},
        {"state not running", [](Block& b) { b.SetState(1); }, kBlockBytes},
        {"2 x 2 frames", [](Block& b) {
             b.SetSize(2, 2);
             // 38 bytes are one slot header plus the 6 bytes of a 2 x 2 frame.
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) b.SetSlotOffset(i, VCAM_HEADER_BYTES + i * 38);
         }, VCAM_HEADER_BYTES + 3 * 38},
        {"largest frames packed", [](Block& b) {
             b.SetSize(kMaxFrameDimension, kMaxFrameDimension);
             for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
                 b.SetSlotOffset(i, uint32_t(VCAM_HEADER_BYTES + i * (VCAM_SLOT_HEADER_BYTES + kLargestFrame)));
             }
         }, kMaxChannelBytes},
        {"largest frames, last slot one byte further", [](Block& b) {
             b.SetSize(kMaxFrameDimension, kMaxFrameDimension);
             b.SetSlotOffset(2, kLastLargestSlot + 1);
         }, VCAM_HEADER_BYTES},
        {"small frames, a slot beyond the largest block", [](Block& b) { b.SetSlotOffset(0, 0xfffffff0u); },
         VCAM_HEADER_BYTES},
        {"odd width", [](Block& b) { b.SetSize(kWidth - 1, kHeight); }, VCAM_HEADER_BYTES},
        {"negative size", [](Block& b) { b.SetSize(-kWidth, -kHeight); }, VCAM_HEADER_BYTES},
        {"frame interval below 1000 fps", [](Block& b) { b.SetFrameInterval(kMinFrameInterval - 1); },
         VCAM_HEADER_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Block block = Block::Running();
        c.edit(block);
        // Only the header is given: the span is decided before the rest is mapped.
        EXPECT_EQ(ChannelSpanBytes(block.data(), VCAM_HEADER_BYTES), c.span);
    }
    EXPECT_EQ(kMaxChannelBytes, 1207959696u);
    const Block block = Block::Running();
    // Without a whole header there is nothing to measure, so the span is 0 instead of the header
    // size.
    EXPECT_EQ(ChannelSpanBytes(block.data(), VCAM_HEADER_BYTES - 1), 0u);
    EXPECT_EQ(ChannelSpanBytes(nullptr, kBlockBytes), 0u);
}

// A view of the span a header gave resolves that header's slots; a header rewritten in between
// to need more is unusable over it.
TEST(ChannelHeader, ViewOfTheSpanHoldsTheFramesOfItsHeaderOnly) {
    Block block = Block::Running(1);
    const std::size_t span = ChannelSpanBytes(block.data(), VCAM_HEADER_BYTES);
    ChannelViewReader reader(block.data(), span);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);

    // Slot 2 moves two bytes towards the end, so its frame would end two bytes past the span
    // measured earlier.
    block.SetSlotOffset(2, VCAM_HEADER_BYTES + 2 * kSlotBytes + 2);
    ChannelViewReader moved(block.data(), span);
    EXPECT_EQ(moved.State(), kChannelStateUnusable);
    ChannelViewReader headerOnly(block.data(), VCAM_HEADER_BYTES);
    EXPECT_EQ(headerOnly.State(), kChannelStateUnusable);
    // Closing is still visible through a view of the header alone, because it needs no slots. The
    // same view was unusable a moment ago, when the state said running.
    block.SetState(VCAM_STATE_CLOSED);
    EXPECT_EQ(headerOnly.State(), VCAM_STATE_CLOSED);
}

// A copy that began at the chosen counter is whole while the producer has published at most one
// frame since: frame chosen + 3 is the first to go into the same slot again.
TEST(ChannelHeader, CopiedFrameIsWholeUntilTheCounterReachesTwoPastTheChosenOne) {
    const struct {
        // With 7 chosen, the copy reads slot 1. At counter 8 the next frame to be written is 9, in
        // slot 0; at counter 9 it is 10, which goes into slot 1 and may already be overwriting the
        // copy's source. A counter that went back to 6 is refused too.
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
        Block block = Block::Running(c.chosen);
        ChannelViewReader reader = ResolvedReader(block);
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
        block.SetCounter(c.afterCopy);
        EXPECT_EQ(reader.CopiedFrameWhole(), c.whole);
    }
}

// CopyNewestFrame with a producer that publishes `advance[i]` frames while copy i runs.
TEST(ChannelHeader, OvertakenCopyIsMadeOnceMoreFromTheNewestSlot) {
    const struct {
        const char* name;
        // One entry for each attempt the reader may make; the callback uses its copy number as the
        // index, so the table must be as long as the limit on attempts.
        uint32_t advance[kFrameCopyAttempts];
        bool whole;
        int copies;
        // With advances {5, 1} the first copy starts at 100 and ends at 105, too far behind. The
        // second starts at 105, in slot 105 % 3 = 0, and ends at 106, one frame on, so it is
        // whole.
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
        Block block = Block::Running(100);
        ChannelViewReader reader = ResolvedReader(block);
        int copies = 0;
        const uint8_t* lastCopied = nullptr;
        uint32_t counter = 100;
        const bool whole = reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t* pixels) {
            lastCopied = pixels;
            // The counter moves while the copy is under way, just as a real producer would move
            // it, and the reader finds the new value when it checks the copy.
            counter += c.advance[copies++];
            block.SetCounter(counter);
        });
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(lastCopied, reader.SlotPixels(static_cast<int>(c.lastCopiedCounter % VCAM_SLOT_COUNT)));
        EXPECT_EQ(reader.RepeatCount(), 0) << "a second copy is part of the same read, not a repeat";
    }
}

TEST(ChannelHeader, CopyNewestFrameCopiesNothingWithoutAFrame) {
    Block block = Block::Running(3);
    ChannelViewReader reader = ResolvedReader(block);
    block.SetState(VCAM_STATE_CLOSED);
    int copies = 0;
    EXPECT_FALSE(reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t*) { ++copies; }));
    // Closed while the first copy runs: no second copy from a closed block.
    block.SetState(VCAM_STATE_RUNNING);
    // Counter 9 is six past the chosen 3, so the copy is overtaken and a retry would be due. The
    // closed state has to stop that retry.
    EXPECT_FALSE(reader.CopyNewestFrame(kWidth, kHeight, [&](const uint8_t*) {
        ++copies;
        block.SetCounter(9);
        block.SetState(VCAM_STATE_CLOSED);
    }));
    // Covers both calls: none from the closed block and one from the block that closed during the
    // copy.
    EXPECT_EQ(copies, 1);
}

// A header a producer could write, and whether the reader may use it.
struct HeaderCase {
    const char* name;
    void (*edit)(Block&);
    bool usable;
};

// A slot here ends exactly at the end of the view. It equals the packed place of slot 2, so moving
// slot 2 one byte on is the smallest overrun.
constexpr uint32_t kLastFittingSlotOffset = kBlockBytes - kSlotBytes;

// The names are more than labels: HeaderSpoiledAfterResolutionStopsReadsUntilItIsMended searches
// them for "slot" and "frame interval" to choose what to expect, so a new or renamed case must
// keep to that wording. The extreme values aim at narrow arithmetic: 65536 * 65536 is 2^32, which
// becomes 0 in 32 bits, and an offset of 0xfffffff0 wraps to a small number once a slot header is
// added.
const HeaderCase kHeaderCases[] = {
    {"as laid out", [](Block&) {}, true},
    {"slot ending exactly at the view's end", [](Block& b) { b.SetSlotOffset(1, kLastFittingSlotOffset); }, true},
    {"slots overlapping each other and the header",
     [](Block& b) {
         b.SetSlotOffset(0, 0);
         b.SetSlotOffset(1, 1);
         b.SetSlotOffset(2, 0);
     },
     true},
    {"slot one byte past the view's end", [](Block& b) { b.SetSlotOffset(2, kLastFittingSlotOffset + 1); }, false},
    {"slot offset at the view's end", [](Block& b) { b.SetSlotOffset(0, kBlockBytes); }, false},
    {"slot offset far beyond the view", [](Block& b) { b.SetSlotOffset(1, 0x7fffffffu); }, false},
    {"slot offset that wraps 32 bits with the slot header", [](Block& b) { b.SetSlotOffset(0, 0xfffffff0u); }, false},
    {"largest slot offset", [](Block& b) { b.SetSlotOffset(2, 0xffffffffu); }, false},
    {"frame larger than the view", [](Block& b) { b.SetSize(kWidth, kHeight * 2); }, false},
    {"frame of 16384 x 16384", [](Block& b) { b.SetSize(16384, 16384); }, false},
    {"frame whose byte count overflows 32 bits", [](Block& b) { b.SetSize(65536, 65536); }, false},
    {"largest sizes", [](Block& b) { b.SetSize(2147483647, 2147483647); }, false},
    {"zero width", [](Block& b) { b.SetSize(0, kHeight); }, false},
    {"zero height", [](Block& b) { b.SetSize(kWidth, 0); }, false},
    {"negative width", [](Block& b) { b.SetSize(-kWidth, kHeight); }, false},
    {"negative sizes whose product is positive", [](Block& b) { b.SetSize(-kWidth, -kHeight); }, false},
    {"odd width", [](Block& b) { b.SetSize(kWidth - 1, kHeight); }, false},
    {"odd height", [](Block& b) { b.SetSize(kWidth, kHeight - 1); }, false},
    {"zero frame interval", [](Block& b) { b.SetFrameInterval(0); }, false},
    {"negative frame interval", [](Block& b) { b.SetFrameInterval(-333333); }, false},
    {"frame interval above ten seconds", [](Block& b) { b.SetFrameInterval(kMaxFrameInterval + 1); }, false},
    {"frame interval of 1000 frames per second", [](Block& b) { b.SetFrameInterval(kMinFrameInterval); }, true},
    {"frame interval below 1000 frames per second", [](Block& b) { b.SetFrameInterval(kMinFrameInterval - 1); }, false},
    {"frame interval of 100 ns", [](Block& b) { b.SetFrameInterval(1); }, false},
};

TEST(ChannelHeader, RunningProducerWithAnUnusableHeaderCountsAsNotReady) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        Block block = Block::Running();
        // The header is spoiled before a reader exists, so this covers the checks made at
        // resolution; the next test covers a header spoiled afterwards.
        c.edit(block);
        ChannelViewReader reader = block.Reader();
        if (c.usable) {
            EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
            EXPECT_TRUE(reader.SlotsResolved());
            EXPECT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);
        } else {
            EXPECT_EQ(reader.State(), kChannelStateUnusable);
            EXPECT_FALSE(reader.SlotsResolved());
            EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), nullptr);
        }
    }
}

TEST(ChannelHeader, HeaderSpoiledAfterResolutionStopsReadsUntilItIsMended) {
    for (const HeaderCase& c : kHeaderCases) {
        // The usable headers are left out because they would not stop anything.
        if (c.usable) {
            continue;
        }
        SCOPED_TRACE(c.name);
        Block block = Block::Running();
        ChannelViewReader reader = ResolvedReader(block);
        block.SetCounter(1);
        ASSERT_NE(reader.NewestFrame(kWidth, kHeight), nullptr);

        c.edit(block);
        block.SetCounter(2);
        // Slot offsets are no longer read, so a spoiled offset leaves the resolved slots usable.
        const bool offsetOnly = std::strstr(c.name, "slot") != nullptr;
        const bool frameSizeFits = offsetOnly || std::strstr(c.name, "frame interval") != nullptr;
        EXPECT_EQ(reader.State(), offsetOnly ? VCAM_STATE_RUNNING : kChannelStateUnusable);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight) != nullptr, frameSizeFits);
        if (!frameSizeFits) {
            // The counter in the block is 2 by now, but the refused read left the reader at 1.
            EXPECT_EQ(reader.LastCounter(), 1u);  // a refused read counts nothing
        }

        Block mended;
        // Copies the fields from the width to the end of the header out of a fresh block. State
        // and counter lie outside that range and keep their values, which is why the producer
        // still runs and slot 2 is the newest below. The cast is valid because the buffer itself
        // is not const.
        std::memcpy(const_cast<uint8_t*>(block.data()) + VCAM_OFFSET_WIDTH, mended.data() + VCAM_OFFSET_WIDTH,
                    VCAM_HEADER_BYTES - VCAM_OFFSET_WIDTH);
        EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
        EXPECT_EQ(reader.NewestFrame(kWidth, kHeight), reader.SlotPixels(2));
    }
}

TEST(ChannelHeader, SourceSizeThatDoesNotFitTheSlotGivesNoFrame) {
    Block block = Block::Running(2);
    ChannelViewReader reader = ResolvedReader(block);
    // Height 34 needs 64 * 34 * 3 / 2 = 3264 bytes, more than the 3072 of a frame in this block.
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight + 2), nullptr);
    EXPECT_EQ(reader.NewestFrame(0, kHeight), nullptr);
    EXPECT_EQ(reader.NewestFrame(kWidth, -kHeight), nullptr);
    EXPECT_EQ(reader.NewestFrame(2147483647, 2147483647), nullptr);
    // None of the four refused reads recorded counter 2.
    EXPECT_EQ(reader.LastCounter(), 0u);
    // A source smaller than the header's frame is accepted, and the pixels still start at the
    // slot's beginning.
    EXPECT_EQ(reader.NewestFrame(kWidth / 2, kHeight), reader.SlotPixels(2));
}

TEST(ChannelHeader, UnalignedViewIsReadCorrectly) {
    // One byte more than the block, so that the copy can start at index 1, where the multi-byte
    // fields are misaligned.
    std::vector<uint8_t> bytes(kBlockBytes + 1);
    const Block block = Block::Running(7);
    std::memcpy(bytes.data() + 1, block.data(), kBlockBytes);
    ChannelViewReader reader(bytes.data() + 1, kBlockBytes);
    EXPECT_EQ(reader.State(), VCAM_STATE_RUNNING);
    EXPECT_EQ(reader.Settings(), (CameraSettings{kWidth, kHeight, 333333}));
    // Counter 7 selects slot 1, so its pixels lie behind the header, one whole slot and the slot
    // header.
    EXPECT_EQ(reader.NewestFrame(kWidth, kHeight),
              bytes.data() + 1 + VCAM_HEADER_BYTES + kSlotBytes + VCAM_SLOT_HEADER_BYTES);
}

// Random headers over views of random size: every frame handed out lies inside the view.
TEST(ChannelHeader, RandomHeadersNeverGiveAFrameOutsideTheView) {
    std::mt19937 random(20261222);
    auto pick = [&](std::initializer_list<uint32_t> values) {
        return *(values.begin() + random() % values.size());
    };
    int framesGiven = 0;
    for (int round = 0; round < 20000; ++round) {
        // The view has at least a whole header and at most just under two blocks more, so the
        // usual slot sizes sometimes fit and sometimes do not.
        Block block(VCAM_HEADER_BYTES + random() % (2 * kBlockBytes));
        block.SetState(VCAM_STATE_RUNNING);
        block.SetCounter(random());
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) {
            // Mixes offsets inside the view, close to its end, fully random and largest, because
            // purely random 32-bit values would hardly ever land inside.
            block.SetSlotOffset(i, pick({0u, uint32_t(random() % block.size()), uint32_t(random()),
                                         uint32_t(block.size() - random() % 64), 0xffffffffu}));
        }
        const auto size = [&] {
            // The small sizes let some frames fit, while 0x80000000 turns into the most negative
            // 32-bit size.
            return int32_t(pick({uint32_t(random() % 130), uint32_t(random()), 2u, 16384u, 0x80000000u}));
        };
        block.SetSize(size(), size());
        ChannelViewReader reader = block.Reader();
        // Called for its effect: it resolves the slots if the header is usable. Without it
        // NewestFrame would give nothing.
        reader.State();
        // The requested size is drawn apart from the header's, since the reader has to check both
        // against the view.
        const int32_t sourceWidth = size(), sourceHeight = size();
        if (const uint8_t* frame = reader.NewestFrame(sourceWidth, sourceHeight)) {
            ++framesGiven;
            const CameraSettings header = reader.Settings();
            // The lowest slot offset is 0, so the pixels can start no earlier than one slot header
            // into the view.
            ASSERT_GE(frame, block.data() + VCAM_SLOT_HEADER_BYTES);
            // Holds the offset where the pixels start; the sums below add the frame's bytes to
            // reach its end, once for the header's size and once for the requested one.
            const std::size_t end = static_cast<std::size_t>(frame - block.data());
            ASSERT_LE(end + ScaleSourceBytes(header.width, header.height), block.size());
            ASSERT_LE(end + ScaleSourceBytes(sourceWidth, sourceHeight), block.size());
        }
    }
    // Without this check a reader that refused all headers would pass.
    EXPECT_GT(framesGiven, 0);  // the generator does reach the accepting paths
}

}  // namespace
