// The feed reader over a real named file mapping, fed the way a producer feeds it: what
// only a mapping shows (views of it, their sizes, its lifetime, a producer writing while the camera
// reads). The header's rules themselves are feed_header_test's, over plain memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "camera/feed_header.h"
#include "camera/feed_reader.h"
#include "kernels/frame_scaler.h"
#include "producer_feed.h"
#include "tests/support/mapped_address_space.h"
#include "tests/support/process_user.h"
#include "tools/producer/test_pattern.h"

#include <sddl.h>  // after windows.h, which producer_feed.h includes

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr uint32_t kSlotBytes = VCAM_SLOT_HEADER_BYTES + kFrameBytes;
constexpr uint32_t kFeedBytes = 65536;  // whole pages: the view is exactly this long
constexpr uint8_t kUntouched = 0xCD;

// The packed frame of spec's target in frame.
FrameBuffer Packed(const ScaleSpec& spec, std::vector<uint8_t>& frame) {
    return FrameBuffer::Packed(spec.mode, spec.Target(), frame.data(), frame.size());
}

// A camera reading the feed: its reader, its scale spec (same size, NV12, a plain copy) and its
// destination buffer.
class Camera {
public:
    Camera() : destination_(kFrameBytes, kUntouched) {
        spec_ = ScaleSpec::For(ScaleMode::Nv12).WithSource({kWidth, kHeight}).WithTarget({kWidth, kHeight});
    }

    // Whether the feed could be opened: the first look at it opens it.
    bool Open() {
        reader_.State();
        return reader_.IsOpen();
    }
    int32_t State() { return reader_.State(); }
    bool Read() { return reader_.ReadNewestFrame(spec_, Packed(spec_, destination_)); }
    void Close() { reader_.Close(); }

    FeedReader& Reader() { return reader_; }
    ScaleSpec& Spec() { return spec_; }
    const std::vector<uint8_t>& Frame() const { return destination_; }
    bool Untouched() const {
        return std::all_of(destination_.begin(), destination_.end(), [](uint8_t b) { return b == kUntouched; });
    }

private:
    FeedReader reader_;
    ScaleSpec spec_{};
    std::vector<uint8_t> destination_;
};

// A camera with an open reader that has seen the producer running.
void OpenRunning(Camera& camera) {
    ASSERT_TRUE(camera.Open());
    ASSERT_EQ(camera.State(), VCAM_STATE_RUNNING);
}

class FeedReaderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(producer_.Valid());
        producer_.FillAllSlots();
    }
    ProducerFeed producer_{kFeedBytes, kWidth, kHeight};
};

TEST(FeedReaderWithoutProducer, OpensNothingAndReportsStateZero) {
    Camera camera;
    EXPECT_FALSE(camera.Open());
    EXPECT_EQ(camera.State(), 0);
    EXPECT_EQ(camera.Reader().Settings(), (CameraSettings{0, 0, 0}));
    uint32_t counter = 0;
    int64_t interval = 0;
    EXPECT_FALSE(camera.Reader().PublishState(counter, interval));
    camera.Spec() = camera.Spec().WithSource({kWidth, kHeight});
    EXPECT_FALSE(camera.Read());
    EXPECT_TRUE(camera.Untouched());
    camera.Close();
    EXPECT_FALSE(camera.Reader().IsOpen());
}

TEST_F(FeedReaderTest, PublishingProducerIsNeverStaleAndEachReadGetsTheNewestFrame) {
    producer_.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    for (int frame = 0; frame < 100; ++frame) {
        producer_.Publish(static_cast<uint8_t>(frame));
        ASSERT_TRUE(camera.Read()) << frame;
        ASSERT_EQ(camera.Frame(), producer_.SlotContents(producer_.Counter() % 3)) << frame;
        ASSERT_EQ(camera.Frame()[1], static_cast<uint8_t>(7 + frame));
    }
}

// The frame clock's look at the producer: the counter and interval of the feed that is open, and
// nothing while none is; it opens nothing and counts as no read.
TEST_F(FeedReaderTest, PublishStateLooksThroughTheOpenFeedOnly) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(5);
    Camera camera;
    uint32_t counter = 0;
    int64_t interval = 0;
    EXPECT_FALSE(camera.Reader().PublishState(counter, interval)) << "nothing open yet";
    OpenRunning(camera);
    ASSERT_TRUE(camera.Reader().PublishState(counter, interval));
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(interval, 333333);
    for (int read = 0; read < 9; ++read) {
        ASSERT_TRUE(camera.Reader().PublishState(counter, interval));
        ASSERT_TRUE(camera.Read()) << "a look counted as a read of the unchanged counter, at read " << read;
    }
    producer_.SetState(VCAM_STATE_CLOSED);
    EXPECT_FALSE(camera.Reader().PublishState(counter, interval)) << "a closed producer publishes nothing";
}

// A destination that cannot hold the spec's target is never written.
TEST_F(FeedReaderTest, ADestinationSmallerThanTheFrameIsLeftAlone) {
    producer_.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    std::vector<uint8_t> small(kFrameBytes - 1, kUntouched);
    EXPECT_FALSE(camera.Reader().ReadNewestFrame(camera.Spec(), Packed(camera.Spec(), small)));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == kUntouched; }));
    EXPECT_FALSE(camera.Reader().ReadNewestFrame(camera.Spec(), FrameBuffer(nullptr, kFrameBytes, ScaleTarget{})));
    EXPECT_TRUE(camera.Read());
}

// A destination whose rows lie farther apart than the picture is wide (a renderer's surface, a 2D
// buffer) gets the frame row for row, the bytes between its rows untouched; one whose last row
// would end past its memory gets nothing.
TEST_F(FeedReaderTest, ADestinationOfAWiderPitchGetsTheFrameRowByRow) {
    producer_.SetState(VCAM_STATE_RUNNING);
    Camera camera;
    OpenRunning(camera);
    producer_.Publish(3);
    constexpr std::ptrdiff_t kPitch = kWidth + 16;
    const FrameFormat format{FrameLayout::Nv12, kWidth, kHeight, 333333};
    const std::size_t rows = kHeight + kHeight / 2;
    std::vector<uint8_t> surface(kPitch * rows, kUntouched);
    ASSERT_TRUE(camera.Reader().ReadNewestFrame(camera.Spec(), FrameBuffer::Surface(format, surface.data(), surface.size(), kPitch)));
    const std::vector<uint8_t> slot = producer_.SlotContents(producer_.Counter() % 3);
    for (std::size_t row = 0; row < rows; ++row) {
        const uint8_t* at = surface.data() + row * kPitch;
        ASSERT_TRUE(std::equal(at, at + kWidth, slot.begin() + std::ptrdiff_t(row * kWidth))) << "row " << row;
        ASSERT_TRUE(std::all_of(at + kWidth, at + kPitch, [](uint8_t b) { return b == kUntouched; })) << "after row " << row;
    }
    std::vector<uint8_t> short_(kPitch * (rows - 1) + kWidth - 1, kUntouched);
    EXPECT_FALSE(camera.Reader().ReadNewestFrame(camera.Spec(), FrameBuffer::Surface(format, short_.data(), short_.size(), kPitch)));
    EXPECT_TRUE(std::all_of(short_.begin(), short_.end(), [](uint8_t b) { return b == kUntouched; }));
}

TEST_F(FeedReaderTest, ReaderNeverChangesTheFeed) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(4);
    const std::vector<uint8_t> before(producer_.Bytes(), producer_.Bytes() + kFeedBytes);
    {
        Camera camera;
        OpenRunning(camera);
        camera.Reader().Settings();
        uint32_t counter = 0;
        int64_t interval = 0;
        camera.Reader().PublishState(counter, interval);
        for (int read = 0; read < 12; ++read) {
            camera.Read();
        }
        camera.Close();
        EXPECT_FALSE(camera.Reader().IsOpen());
    }
    EXPECT_EQ(std::vector<uint8_t>(producer_.Bytes(), producer_.Bytes() + kFeedBytes), before);
}

TEST_F(FeedReaderTest, FeedOutlivesTheProducerWhileAReaderHoldsIt) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(1);
    const std::vector<uint8_t> slot1 = producer_.SlotContents(1);
    Camera camera;
    OpenRunning(camera);
    producer_.Close();
    ASSERT_TRUE(camera.Read());
    EXPECT_EQ(camera.Frame(), slot1);
    Camera second;
    EXPECT_TRUE(second.Open());  // the name lives on with the first camera's handle
}

// Headers a broken or hostile producer could publish with state 2 whose verdict depends on the
// size of the real 64 KiB mapping (the header's own checks are feed_header_test's).
struct HostileHeader {
    const char* name;
    void (*edit)(ProducerFeed&);
    bool usable;
};

const HostileHeader kHostileHeaders[] = {
    {"slot ending exactly at the end of the mapping",
     [](ProducerFeed& p) { p.SetSlotOffset(0, kFeedBytes - kSlotBytes); }, true},
    {"slot ending one byte beyond the mapping",
     [](ProducerFeed& p) { p.SetSlotOffset(0, kFeedBytes - kSlotBytes + 1); }, false},
    {"slot offset beyond the mapping", [](ProducerFeed& p) { p.SetSlotOffset(1, 0x00100000u); }, false},
    {"frames larger than the mapping", [](ProducerFeed& p) { p.SetSize(256, 256); }, false},
};

TEST_F(FeedReaderTest, HostileHeadersCountAsNotReadyAndNothingIsRead) {
    for (const HostileHeader& h : kHostileHeaders) {
        SCOPED_TRACE(h.name);
        ProducerFeed& producer = producer_;
        const std::vector<uint8_t> pristine(producer.Bytes(), producer.Bytes() + VCAM_HEADER_BYTES);
        h.edit(producer);
        producer.SetState(VCAM_STATE_RUNNING);
        Camera camera;
        ASSERT_TRUE(camera.Open());
        if (h.usable) {
            producer.FillSlot(0, 77);
            EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
            EXPECT_TRUE(camera.Read());
            EXPECT_EQ(camera.Frame(), producer.SlotContents(0));
        } else {
            EXPECT_EQ(camera.State(), kFeedStateUnusable);
            EXPECT_FALSE(camera.Read());
            EXPECT_TRUE(camera.Untouched());
        }
        std::memcpy(producer.Bytes(), pristine.data(), pristine.size());
    }
}

TEST(FeedReaderHostile, MappingSmallerThanTheHeaderIsNeverRunning) {
    for (uint32_t bytes : {16u, uint32_t{VCAM_HEADER_BYTES}}) {
        ProducerFeed producer(bytes, kWidth, kHeight);
        ASSERT_TRUE(producer.Valid());
        producer.SetState(VCAM_STATE_RUNNING);
        // Whether a view of the header can be had over a mapping smaller than it is the system's
        // choice; either way the producer is not running.
        Camera camera;
        camera.Open();
        EXPECT_EQ(camera.State(), kFeedStateUnusable) << bytes;
        EXPECT_FALSE(camera.Read());
        EXPECT_TRUE(camera.Untouched());
    }
}

TEST_F(FeedReaderTest, SizeRewrittenBeyondTheMappingAfterStartStopsReadsUntilMended) {
    producer_.SetState(VCAM_STATE_RUNNING);
    producer_.SetCounter(2);  // the last slot
    Camera camera;
    OpenRunning(camera);
    ASSERT_TRUE(camera.Read());
    const std::vector<uint8_t> slot2 = producer_.SlotContents(2);
    ASSERT_EQ(camera.Frame(), slot2);

    producer_.Publish(9);
    producer_.SetSize(256, 256);
    EXPECT_EQ(camera.State(), kFeedStateUnusable);
    EXPECT_FALSE(camera.Read());
    EXPECT_EQ(camera.Frame(), slot2);  // nothing written

    producer_.SetSize(kWidth, kHeight);
    EXPECT_EQ(camera.State(), VCAM_STATE_RUNNING);
    EXPECT_TRUE(camera.Read());
    EXPECT_EQ(camera.Frame(), producer_.SlotContents(0));
    EXPECT_EQ(camera.Frame()[1], 7 + 9);
}

}  // namespace

namespace {

// A producer that publishes as fast as it can: frames of the producer tool's test pattern (each
// carries its number and the number's complement), rendered beforehand so that publishing one is
// a plain copy into the next slot, then the counter. Consecutive frames always differ.
class RacingProducer {
public:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    static constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;
    static constexpr uint32_t kPatterns = 8;

    RacingProducer()
        : feed_(VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + kFrameBytes), kWidth, kHeight) {
        for (uint32_t n = 0; n < kPatterns; ++n) {
            patterns_.emplace_back(kFrameBytes);
            RenderTestPattern(n, kWidth, kHeight, patterns_.back().data());
        }
        std::memcpy(feed_.SlotFrame(0), patterns_[0].data(), kFrameBytes);
        feed_.SetState(VCAM_STATE_RUNNING);
        thread_ = std::thread([this] {
            for (uint32_t counter = 0; !stop_.load(std::memory_order_relaxed);) {
                const uint32_t next = counter + 1;
                std::memcpy(feed_.SlotFrame(static_cast<int>(next % VCAM_SLOT_COUNT)),
                            patterns_[next % kPatterns].data(), kFrameBytes);
                feed_.SetCounter(next);
                counter = next;
            }
        });
    }
    ~RacingProducer() {
        stop_ = true;
        thread_.join();
    }

    bool Valid() const { return feed_.Valid(); }
    uint32_t Published() { return feed_.Counter(); }
    // True when frame, scaled by spec, holds exactly one of the published frames.
    bool IsWholeFrame(const ScaleSpec& spec, const std::vector<uint8_t>& frame, std::vector<uint8_t>& expected) const {
        uint32_t number = 0;
        if (!DecodeTestPatternNumber(frame.data(), spec.targetWidth, spec.targetHeight, 1, spec.targetWidth, number) ||
            number >= kPatterns) {
            return false;
        }
        ScaleFrame(spec, expected.data(), patterns_[number].data());
        return std::memcmp(frame.data(), expected.data(), ScaleTargetBytes(spec)) == 0;
    }

private:
    ProducerFeed feed_;
    std::vector<std::vector<uint8_t>> patterns_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How long the racing reader runs: VCAM_RACING_READ_SECONDS, 3 s by default.
double RacingReadSeconds() {
    const char* text = std::getenv("VCAM_RACING_READ_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 3;
}

// Against a producer that rewrites its slots as fast as it can, every read that gives true has
// written one whole frame: never rows of two frames. The copies are scaled to sizes around the
// producer's own, so that some take about as long as the producer needs for a frame and others
// several times as long, whatever the machine's speed.
TEST(FeedReaderRacing, EveryFrameReadWholeIsOneFrame) {
    RacingProducer producer;
    ASSERT_TRUE(producer.Valid());
    FeedReader reader;
    ASSERT_EQ(reader.State(), VCAM_STATE_RUNNING);
    const struct {
        int32_t width, height;
    } targets[] = {{640, 360}, {960, 540}, {1280, 720}, {1344, 756}, {1440, 810}, {1600, 900}};
    struct Count {
        long whole = 0, mixed = 0, refused = 0;
    } counts[std::size(targets)];
    std::vector<uint8_t> frame(1600 * 900 * 3 / 2), expected(frame.size());

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(RacingReadSeconds());
    for (std::size_t read = 0; std::chrono::steady_clock::now() < end; ++read) {
        const std::size_t t = read % std::size(targets);
        const ScaleSpec spec = ScaleSpec::For(ScaleMode::Nv12)
                                   .WithSource({RacingProducer::kWidth, RacingProducer::kHeight})
                                   .WithTarget({targets[t].width, targets[t].height});
        if (!reader.ReadNewestFrame(spec, Packed(spec, frame))) {
            ++counts[t].refused;  // both copies overtaken: the camera shows its last whole frame instead
            continue;
        }
        ++(producer.IsWholeFrame(spec, frame, expected) ? counts[t].whole : counts[t].mixed);
    }
    long whole = 0, mixed = 0;
    for (std::size_t t = 0; t < std::size(targets); ++t) {
        std::printf("racing reader at %dx%d: %ld whole, %ld mixed, %ld refused\n", targets[t].width,
                    targets[t].height, counts[t].whole, counts[t].mixed, counts[t].refused);
        whole += counts[t].whole;
        mixed += counts[t].mixed;
    }
    std::printf("racing producer: %u frames published\n", producer.Published());
    EXPECT_EQ(mixed, 0) << "frames mixing two of the producer's frames were read as whole";
    EXPECT_GT(whole, 0);
}

}  // namespace

namespace {

// A feed made the way a hostile producer could make it: over a file or with a security descriptor
// of its choice, with a valid running header for 64 x 32 frames packed behind it.
class CraftedFeed {
public:
    CraftedFeed(HANDLE file, SECURITY_ATTRIBUTES* security, uint64_t mappingBytes) {
        mapping_ = CreateFileMappingW(file, security, PAGE_READWRITE, DWORD(mappingBytes >> 32), DWORD(mappingBytes),
                                      VCAM_FEED_NAME);
        error_ = GetLastError();
        if (mapping_ == nullptr) return;
        EXPECT_NE(error_, DWORD(ERROR_ALREADY_EXISTS)) << "a feed is left over from elsewhere";
        view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kFeedBytes));
        if (view_ == nullptr) return;
        const auto put = [&](int offset, auto value) { std::memcpy(view_ + offset, &value, sizeof value); };
        put(VCAM_OFFSET_WIDTH, kWidth);
        put(VCAM_OFFSET_HEIGHT, kHeight);
        put(VCAM_OFFSET_FRAME_INTERVAL, int64_t{333333});
        for (int i = 0; i < VCAM_SLOT_COUNT; ++i) put(VCAM_OFFSET_SLOT0 + 4 * i, VCAM_HEADER_BYTES + i * kSlotBytes);
        put(VCAM_OFFSET_STATE, int32_t{VCAM_STATE_RUNNING});
    }
    ~CraftedFeed() {
        if (view_ != nullptr) UnmapViewOfFile(view_);
        if (mapping_ != nullptr) CloseHandle(mapping_);
    }
    CraftedFeed(const CraftedFeed&) = delete;
    CraftedFeed& operator=(const CraftedFeed&) = delete;

    bool Valid() const { return view_ != nullptr; }
    DWORD CreationError() const { return error_; }

private:
    HANDLE mapping_ = nullptr;
    uint8_t* view_ = nullptr;
    DWORD error_ = 0;
};

// A mapping far larger than its header's frames takes only what those frames need: in a 32-bit
// host the whole of it would be a quarter of the address space.
TEST(FeedReaderBounds, HugeMappingForSmallFramesMapsOnlyTheirSpan) {
    constexpr uint64_t kHugeBytes = uint64_t{256} << 20;
    CraftedFeed crafted(INVALID_HANDLE_VALUE, nullptr, kHugeBytes);
    ASSERT_TRUE(crafted.Valid()) << crafted.CreationError();
    const uint64_t before = VcamTest::MappedAddressSpace();
    Camera camera;
    OpenRunning(camera);
    EXPECT_TRUE(camera.Read());
    EXPECT_LT(VcamTest::MappedAddressSpace() - before, uint64_t{1} << 20)
        << "address space taken by a reader of 64 x 32 frames";
    camera.Close();
    EXPECT_EQ(VcamTest::MappedAddressSpace(), before);
}

TEST(FeedReaderTrust, FeedBackedByAFileIsNotOpened) {
    wchar_t directory[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    ASSERT_NE(GetTempFileNameW(directory, L"vcb", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        CraftedFeed crafted(file, nullptr, kFeedBytes);
        ASSERT_TRUE(crafted.Valid()) << crafted.CreationError();
        Camera camera;
        EXPECT_FALSE(camera.Open());
        EXPECT_EQ(camera.State(), 0);
    }
    CloseHandle(file);
}

// Owners a feed may have. Only a process allowed to own objects as that owner can create such a
// feed: where the system refuses an owner, its case is skipped. (Only SYSTEM and the
// administrators may write them: who else may write is feed_trust_test's.)
TEST(FeedReaderTrust, OnlyFeedsOfThisUserSystemOrTheAdministratorsAreOpened) {
    const std::wstring thisUser = VcamTest::ProcessUserSidString();
    ASSERT_FALSE(thisUser.empty());

    const struct {
        const char* name;
        std::wstring owner;
        bool opened;
    } cases[] = {
        {"this process's user", thisUser, true},
        {"the administrators", L"BA", true},
        {"SYSTEM", L"SY", true},
        {"the users group", L"BU", false},
        {"everyone", L"WD", false},
        {"another user", L"S-1-5-21-1-2-3-1001", false},
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"O:" + c.owner + L"D:(A;;GA;;;SY)(A;;GA;;;BA)").c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        {
            CraftedFeed crafted(INVALID_HANDLE_VALUE, &security, kFeedBytes);
            if (crafted.Valid()) {
                ++tried;
                Camera camera;
                EXPECT_EQ(camera.Open(), c.opened);
                EXPECT_EQ(camera.State(), c.opened ? VCAM_STATE_RUNNING : 0);
            } else {
                EXPECT_EQ(crafted.CreationError(), DWORD(ERROR_INVALID_OWNER));
            }
        }
        LocalFree(descriptor);
    }
    if (tried < 2) GTEST_SKIP() << "this system let the test create feeds with only " << tried << " of the owners";
}

}  // namespace
