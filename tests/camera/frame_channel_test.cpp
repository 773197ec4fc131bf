// The frame channel reader over a real named file mapping, fed the way a producer feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/channel_header.h"
#include "camera/frame_channel.h"
#include "camera/frame_scaler.h"
#include "producer_block.h"

namespace {

// Drives the frame channel reader from the producer's side: a ProducerBlock writes header fields
// and slot contents into a named mapping, and a Camera opens that mapping, checks its state and
// copies the newest slot into its own buffer. Expected frames come from the producer's
// SlotContents(), while refused reads are recognised by a buffer that has kept its old bytes.
// Tests that expect a frame call Open(), then State(), and only then Read(). The fixture supplies
// a fresh 64 KiB block with filled slots; tests needing another size, or no producer, do without
// it.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
// NV12 takes one luma byte per pixel and half as many chroma bytes: 64 * 32 = 2048, plus 1024,
// gives 3072.
constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr uint32_t kSlotBytes = VCAM_SLOT_HEADER_BYTES + kFrameBytes;
constexpr uint32_t kBlockBytes = 65536;  // whole pages: the view is exactly this long
constexpr uint8_t kUntouched = 0xCD;

// A camera reading the block: its reader, its scale spec (same size, NV12, a plain copy) and its
// destination buffer.
class Camera {
public:
    // The buffer holds exactly one 64 x 32 NV12 frame and starts out full of the marker byte, so a
    // larger target size in the spec would not fit it.
    Camera() : destination_(kFrameBytes, kUntouched) {
        SetScaleSpec(spec_, ScaleMode::Nv12, kWidth, kHeight, kWidth, kHeight);
    }

    bool Open() {
        reader_ = OpenFrameChannel();
        return reader_ != nullptr;
    }
    int32_t State() { return ChannelState(reader_.get()); }
    bool Read() { return ReadNewestFrame(reader_.get(), spec_, destination_.data()); }
    // Leaves reader_ null, after which Reader() gives null too.
    void Close() { CloseFrameChannel(reader_); }

    FrameChannel* Reader() { return reader_.get(); }
    ScaleSpec& Spec() { return spec_; }
    const std::vector<uint8_t>& Frame() const { return destination_; }
    // Tells something only before the first successful read; later tests compare Frame() with the
    // frame read last.
    bool Untouched() const {
        return std::all_of(destination_.begin(), destination_.end(), [](uint8_t b) { return b == kUntouched; });
    }

private:
    FrameChannelReader reader_;
    ScaleSpec spec_{};
    std::vector<uint8_t> destination_;
};

// A camera with an open reader that has seen the producer running.
void OpenRunning(Camera& camera) {
    // Fatal assertions need a function returning void, and a failure here ends only this helper,
    // not the calling test.
    ASSERT_TRUE(camera.Open());
    ASSERT_EQ(camera.State(), VCAM_STATE_RUNNING);
}

class FrameChannelTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use
        // producer_ without checking it again.
        ASSERT_TRUE(producer_.Valid());
        producer_.FillAllSlots();
    }
    ProducerBlock producer_{kBlockBytes, kWidth, kHeight};
};

TEST(FrameChannelWithoutProducer, OpensNothingAndReportsStateZero) {
    FrameChannelReader reader = OpenFrameChannel();
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(ChannelState(nullptr), 0);
    // Without a reader the settings are all zero, which no usable header can give, as zero sizes
    // and a zero interval are refused.
    EXPECT_EQ(ReadChannelSettings(nullptr), (CameraSettings{0, 0, 0}));
    ScaleSpec spec{};
    uint8_t destination = kUntouched;
    EXPECT_FALSE(ReadNewestFrame(nullptr, spec, &destination));
    EXPECT_EQ(destination, kUntouched);
    CloseFrameChannel(reader);
    EXPECT_EQ(reader, nullptr);
}

TEST_F(FrameChannelTest, SlotsResolveAtTheFirstRunningStateFromTheOffsetsOfThatMoment) {
    producer_.SetState(1);
    Camera camera;
    ASSERT_TRUE(camera.Open());
    EXPECT_EQ(camera.State(), 1);

    // While the camera waits, the producer swaps slots 0 and 2, then starts.
    const uint32_t slot0 = producer_.Get<uint32_t>(VCAM_OFFSET_SLOT0);
    // SetSlotOffset() changes only where the header points; the slot contents stay in place, so
    // slot 0 now names the bytes that were filled as slot 2.
    producer_.SetSlotOffset(0, producer_.Get<uint32_t>(VCAM_OFFSET_SLOT2));
    producer_.SetSlotOffset(2, slot0);
    producer_.SetState(VCAM_STATE_RUNNING);
    EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
    ASSERT_TRUE(camera.Read());  // counter 0
    EXPECT_EQ(camera.Frame(), producer_.SlotContents(0));

    // Moving the slots now is not followed: counter 3 still reads the slot resolved as slot 0.
    const std::vector<uint8_t> resolvedSlot0 = producer_.SlotContents(0);
    // The expected bytes had to be copied before this line, because SlotContents(0) follows the
    // header's current offset and from here on gives the other slot.
    producer_.SetSlotOffset(0, slot0);
    // 3 % 3 is slot 0 again, but as a changed counter, so this read cannot be mistaken for a
    // repeat of counter 0.
    producer_.SetCounter(3);
    EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
    ASSERT_TRUE(camera.Read());
    EXPECT_EQ(camera.Frame(), resolvedSlot0);
    EXPECT_NE(camera.Frame(), producer_.SlotContents(0));
}

TEST_F(FrameChannelTest, NewestFrameComesFromSlotCounterModThree) {
    producer_.SetState(VCAM_STATE_RUNNING);
    const struct {
        uint32_t counter;
        int slot;
    } cases[] = {{7, 1}, {0, 0}, {4294967295u, 0}, {5, 2}};
    for (const auto& c : cases) {
        producer_.SetCounter(c.counter);
        // A new camera for each counter keeps the reader's memory of the previous one out of the
        // result.
        Camera camera;
        OpenRunning(camera);
        ASSERT_TRUE(camera.Read()) << c.counter;
        EXPECT_EQ(camera.Frame(), producer_.SlotContents(c.slot)) << c.counter;
    }
}

TEST_F(FrameChannelTest, ReaderGivesFalseAtTheTenthReadOfAnUnchangedCounter) {
    producer_.SetState(VCAM_STATE_RUNNING);
    const struct {
        uint32_t counter;
        int trueReads;
    } cases[] = {{0, 9}, {5, 10}};  // a fresh reader starts with last counter 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        producer_.SetCounter(c.counter);
        Camera camera;
        OpenRunning(camera);
        for (int read = 1; read <= c.trueReads; ++read) {
            ASSERT_TRUE(camera.Read()) << "read " << read;
        }
        EXPECT_EQ(camera.Frame(), producer_.SlotContents(c.counter % 3));
        EXPECT_FALSE(camera.Read());
    }
}

TEST_F(FrameChannelTest, PublishingProducerIsNeverStaleAndEachReadGetsTheNewestFrame) {
    producer_.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    for (int frame = 0; frame < 100; ++frame) {
        // Each publish moves the counter on by one, so the count of unchanged reads never builds
        // up. Frame 0 goes to slot 1 with second byte 7, and frame 99 to slot 1 with 106.
        producer_.Publish(static_cast<uint8_t>(frame));
        ASSERT_TRUE(camera.Read()) << frame;
        ASSERT_EQ(camera.Frame(), producer_.SlotContents(producer_.Counter() % 3)) << frame;
        ASSERT_EQ(camera.Frame()[1], static_cast<uint8_t>(7 + frame));
    }
}

TEST_F(FrameChannelTest, ClosedProducerGivesFalseAndLeavesTheDestinationUntouched) {
    producer_.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    producer_.SetState(VCAM_STATE_CLOSED);
    EXPECT_EQ(camera.State(), VCAM_STATE_CLOSED);
    // The counters reach all three slots and each is read just once, so the refusals come from the
    // closed state and not from a stale counter.
    for (uint32_t counter : {0u, 1u, 2u, 7u}) {
        producer_.SetCounter(counter);
        EXPECT_FALSE(camera.Read()) << counter;
    }
    EXPECT_TRUE(camera.Untouched());
}

TEST(FrameChannelSettings, AreTheProducersHeaderFields) {
    // Room for full 1280 x 720 slots of 1382400 frame bytes each; in the fixture's 64 KiB this
    // header would count as unusable.
    constexpr uint32_t kBytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + 1280 * 720 * 3 / 2);
    ProducerBlock producer(kBytes, 1280, 720, 400000);
    ASSERT_TRUE(producer.Valid());
    producer.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    EXPECT_EQ(ReadChannelSettings(camera.Reader()), (CameraSettings{1280, 720, 400000}));
}

TEST_F(FrameChannelTest, ReaderNeverChangesTheBlock) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(4);
    // Taken after the state and counter are set, since those are writes by the producer itself,
    // and over the whole block so that a change in the slots would show as well.
    const std::vector<uint8_t> before(producer_.Bytes(), producer_.Bytes() + kBlockBytes);
    {
        Camera camera;
        OpenRunning(camera);
        ReadChannelSettings(camera.Reader());
        // Twelve reads go past the staleness limit: at counter 4 the eleventh is refused, so
        // refused reads are covered along with successful ones.
        for (int read = 0; read < 12; ++read) {
            camera.Read();
        }
        camera.Close();
        EXPECT_EQ(camera.Reader(), nullptr);
    }
    EXPECT_EQ(std::vector<uint8_t>(producer_.Bytes(), producer_.Bytes() + kBlockBytes), before);
}

TEST_F(FrameChannelTest, BlockOutlivesTheProducerWhileAReaderHoldsIt) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(1);
    // Copied while the producer is still open, so the expected bytes do not depend on it after
    // Close().
    const std::vector<uint8_t> slot1 = producer_.SlotContents(1);
    Camera camera;
    OpenRunning(camera);
    producer_.Close();
    ASSERT_TRUE(camera.Read());
    EXPECT_EQ(camera.Frame(), slot1);
    Camera second;
    EXPECT_TRUE(second.Open());  // the name lives on with the first camera's handle
}

// Headers a broken or hostile producer could publish with state 2, over a real 64 KiB mapping.
struct HostileHeader {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(ProducerBlock&);
    bool usable;
};

// Several cases would slip through careless arithmetic. Offset 0xfffffff0 plus a slot wraps to a
// small number in 32 bits, 65536 * 65536 wraps to 0, and -64 * -32 is a harmless looking 2048. A
// 256 x 256 frame needs 98304 bytes, more than the 65536 mapped.
const HostileHeader kHostileHeaders[] = {
    {"slot ending exactly at the end of the mapping",
     [](ProducerBlock& p) { p.SetSlotOffset(0, kBlockBytes - kSlotBytes); }, true},
    {"slot ending one byte beyond the mapping",
     [](ProducerBlock& p) { p.SetSlotOffset(0, kBlockBytes - kSlotBytes + 1); }, false},
    {"slot offset beyond the mapping", [](ProducerBlock& p) { p.SetSlotOffset(1, 0x00100000u); }, false},
    {"slot offset that wraps 32 bits", [](ProducerBlock& p) { p.SetSlotOffset(2, 0xfffffff0u); }, false},
    {"frames larger than the mapping", [](ProducerBlock& p) { p.SetSize(256, 256); }, false},
    {"frame byte count beyond 32 bits", [](ProducerBlock& p) { p.SetSize(65536, 65536); }, false},
    {"zero width", [](ProducerBlock& p) { p.SetSize(0, kHeight); }, false},
    {"zero height", [](ProducerBlock& p) { p.SetSize(kWidth, 0); }, false},
    {"negative sizes", [](ProducerBlock& p) { p.SetSize(-kWidth, -kHeight); }, false},
    {"zero frame interval", [](ProducerBlock& p) { p.Put<int64_t>(VCAM_OFFSET_FRAME_INTERVAL, 0); }, false},
};

TEST_F(FrameChannelTest, HostileHeadersCountAsNotReadyAndNothingIsRead) {
    for (const HostileHeader& h : kHostileHeaders) {
        SCOPED_TRACE(h.name);
        ProducerBlock& producer = producer_;
        // Saved before the edit and the state change, so that putting it back undoes both and each
        // case starts from the same header.
        const std::vector<uint8_t> pristine(producer.Bytes(), producer.Bytes() + VCAM_HEADER_BYTES);
        h.edit(producer);
        producer.SetState(VCAM_STATE_RUNNING);
        Camera camera;
        ASSERT_TRUE(camera.Open());
        if (h.usable) {
            // Slot 0 has just been moved to the end of the mapping, away from where SetUp() filled
            // it, so it needs contents of its own.
            producer.FillSlot(0, 77);
            EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
            EXPECT_TRUE(camera.Read());
            EXPECT_EQ(camera.Frame(), producer.SlotContents(0));
        } else {
            EXPECT_EQ(camera.State(), kChannelStateUnusable);
            EXPECT_FALSE(camera.Read());
            EXPECT_TRUE(camera.Untouched());
        }
        std::memcpy(producer.Bytes(), pristine.data(), pristine.size());
    }
}

TEST(FrameChannelHostile, MappingSmallerThanTheHeaderIsNeverRunning) {
    // The second size has room for the header but for no slot behind it. Opening works in both
    // cases; it is the state that turns the mapping down.
    for (uint32_t bytes : {16u, uint32_t{VCAM_HEADER_BYTES}}) {
        ProducerBlock producer(bytes, kWidth, kHeight);
        ASSERT_TRUE(producer.Valid());
        producer.SetState(VCAM_STATE_RUNNING);
        Camera camera;
        ASSERT_TRUE(camera.Open());
        EXPECT_EQ(camera.State(), kChannelStateUnusable) << bytes;
        EXPECT_FALSE(camera.Read());
        EXPECT_TRUE(camera.Untouched());
    }
}

TEST_F(FrameChannelTest, SizeRewrittenBeyondTheMappingAfterStartStopsReadsUntilMended) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(2);  // the last slot
    Camera camera;
    OpenRunning(camera);
    ASSERT_TRUE(camera.Read());
    const std::vector<uint8_t> slot2 = producer_.SlotContents(2);
    ASSERT_EQ(camera.Frame(), slot2);

    // Published while the size is still valid: the counter goes from 2 to 3, so a new frame waits
    // in slot 0 and the refused read below is not due to staleness.
    producer_.Publish(9);
    producer_.SetSize(256, 256);
    EXPECT_EQ(camera.State(), kChannelStateUnusable);
    EXPECT_FALSE(camera.Read());
    EXPECT_EQ(camera.Frame(), slot2);  // nothing written

    // The same reader recovers without being reopened, and gets the frame published before the
    // size was spoiled.
    producer_.SetSize(kWidth, kHeight);
    EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
    EXPECT_TRUE(camera.Read());
    EXPECT_EQ(camera.Frame(), producer_.SlotContents(0));
    EXPECT_EQ(camera.Frame()[1], 7 + 9);
}

TEST_F(FrameChannelTest, SourceSizeBeyondTheMappingGivesFalse) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(2);
    Camera camera;
    OpenRunning(camera);
    // The header stays valid and the camera has already seen it running, so the refusal has to
    // come from Read() comparing the spec's 98304 bytes with the mapping.
    SetScaleSpec(camera.Spec(), ScaleMode::Nv12, kWidth, kHeight, 256, 256);
    EXPECT_FALSE(camera.Read());
    EXPECT_TRUE(camera.Untouched());
}

}  // namespace
