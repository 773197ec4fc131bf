// The feeding library's publishing of applications' pictures, against a real named mapping read
// back as the camera reads it: each format with packed, padded and bottom-up rows lands in the
// next slot exactly as the pixel kernels convert it, is published once, and a refused call
// publishes and writes nothing. Built twice: against the static library and against vcam_feed.dll
// through its import library, so that the DLL's exports carry the same calls.
#include "sdk/vcam_feed.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/to_nv12.h"
#include "tests/tools/read_only_feed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FeedDeleter {
    void operator()(VcamFeed* feed) const { vcam_feed_close(feed); }
};
using Feed = std::unique_ptr<VcamFeed, FeedDeleter>;

Feed Create(std::int32_t w, std::int32_t h) {
    VcamFeed* feed = nullptr;
    EXPECT_EQ(vcam_feed_create(w, h, 333333, &feed), VCAM_FEED_OK);
    return Feed(feed);
}

enum class Format { Nv12, I420, Bgra, Bgr24 };
const char* NameOf(Format f) {
    static const char* const names[] = {"NV12", "I420", "BGRA", "BGR24"};
    return names[int(f)];
}

// A source picture: its planes, each in its own buffer, rows `padding` bytes longer than their
// pixels; bottom-up ones keep their top row last in memory.
struct Picture {
    struct Plane {
        Bytes bytes;
        std::int32_t rowBytes, rows, stride;
        const std::uint8_t* Top() const { return bytes.data() + (stride < 0 ? std::size_t(rows - 1) * std::size_t(-stride) : 0); }
    };
    std::vector<Plane> planes;

    Picture(Format f, std::int32_t w, std::int32_t h, std::int32_t padding, bool bottomUp, std::mt19937& rng) {
        auto add = [&](std::int32_t rowBytes, std::int32_t rows) {
            const std::int32_t stride = (bottomUp ? -1 : 1) * (rowBytes + padding);
            Plane plane{Bytes(std::size_t(rows) * std::size_t(rowBytes + padding)), rowBytes, rows, stride};
            for (auto& b : plane.bytes) b = std::uint8_t(rng());
            planes.push_back(std::move(plane));
        };
        switch (f) {
            case Format::Nv12: add(w, h), add(w, h / 2); break;
            case Format::I420: add(w, h), add(w / 2, h / 2), add(w / 2, h / 2); break;
            case Format::Bgra: add(4 * w, h); break;
            case Format::Bgr24: add(3 * w, h); break;
        }
    }
    // The stride the library is given: 0 for packed top-down rows, as the header allows.
    std::int32_t Given(int i) const {
        const Plane& p = planes[std::size_t(i)];
        return p.stride == p.rowBytes ? 0 : p.stride;
    }
    SourcePlane Source(int i) const { return {planes[std::size_t(i)].Top(), planes[std::size_t(i)].stride}; }
};

int Publish(VcamFeed* feed, Format f, const Picture& p) {
    switch (f) {
        case Format::Nv12: return vcam_feed_publish_nv12(feed, p.planes[0].Top(), p.Given(0), p.planes[1].Top(), p.Given(1));
        case Format::I420:
            return vcam_feed_publish_i420(feed, p.planes[0].Top(), p.Given(0), p.planes[1].Top(), p.Given(1),
                                          p.planes[2].Top(), p.Given(2));
        case Format::Bgra: return vcam_feed_publish_bgra(feed, p.planes[0].Top(), p.Given(0));
        case Format::Bgr24: return vcam_feed_publish_bgr24(feed, p.planes[0].Top(), p.Given(0));
    }
    return VCAM_FEED_ERROR_ARGUMENT;
}

// The frame the pixel kernels make of the picture, packed as the feed holds it.
Bytes Expected(Format f, const Picture& p, std::int32_t w, std::int32_t h) {
    Bytes frame(std::size_t(w) * std::size_t(h) * 3 / 2);
    const Nv12Target target{{frame.data(), w}, {frame.data() + std::size_t(w) * std::size_t(h), w}};
    bool made = false;
    switch (f) {
        case Format::Nv12: made = CopyNv12(p.Source(0), p.Source(1), w, h, target); break;
        case Format::I420: made = ConvertI420ToNv12(p.Source(0), p.Source(1), p.Source(2), w, h, target); break;
        case Format::Bgra: made = ConvertBgraToNv12(p.Source(0), w, h, target); break;
        case Format::Bgr24: made = ConvertBgr24ToNv12(p.Source(0), w, h, target); break;
    }
    EXPECT_TRUE(made);
    return frame;
}

const Format kFormats[] = {Format::Nv12, Format::I420, Format::Bgra, Format::Bgr24};

TEST(FeedVersion, IsTheProjectsVersion) {
    EXPECT_EQ(vcam_feed_version(), VCAM_FEED_VERSION_NUMBER(VCAM_TEST_VERSION_MAJOR, VCAM_TEST_VERSION_MINOR,
                                                            VCAM_TEST_VERSION_PATCH));
    EXPECT_EQ(VCAM_FEED_VERSION_NUMBER(1, 2, 3), 0x010203u);
}

TEST(FeedFormat, GivesTheFormatTheFeedWasCreatedWith) {
    Feed feed = Create(66, 34);
    ASSERT_TRUE(feed);
    std::int32_t w = 0, h = 0;
    std::int64_t interval = 0;
    EXPECT_EQ(vcam_feed_get_format(feed.get(), &w, &h, &interval), VCAM_FEED_OK);
    EXPECT_EQ(w, 66);
    EXPECT_EQ(h, 34);
    EXPECT_EQ(interval, 333333);
    EXPECT_EQ(vcam_feed_get_format(feed.get(), nullptr, nullptr, nullptr), VCAM_FEED_OK);
    w = h = 5;
    interval = 5;
    EXPECT_EQ(vcam_feed_get_format(nullptr, &w, &h, &interval), VCAM_FEED_ERROR_ARGUMENT);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(interval, 0);
}

// A feed of w x h and the camera's view of it.
class FeedPublish : public ::testing::Test {
protected:
    void Open(std::int32_t w, std::int32_t h) {
        feed_ = Create(w, h);
        ASSERT_TRUE(feed_);
        ASSERT_TRUE(reader_.Open());
    }
    Feed feed_;
    ReadOnlyFeed reader_;
};

// 66 x 34: rows that end past a vector step, so that the kernels' row tails run too.
TEST_F(FeedPublish, EachFormatLandsConvertedInTheNextSlotAndIsPublishedOnce) {
    constexpr std::int32_t w = 66, h = 34;
    ASSERT_NO_FATAL_FAILURE(Open(w, h));
    std::mt19937 rng(25);
    const struct {
        std::int32_t padding;
        bool bottomUp;
    } layouts[] = {{0, false}, {13, false}, {0, true}, {6, true}};
    std::uint32_t counter = 0;
    for (const Format f : kFormats) {
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(NameOf(f)) + " +" + std::to_string(l.padding) + (l.bottomUp ? " bottom-up" : ""));
            const Picture picture(f, w, h, l.padding, l.bottomUp, rng);
            ASSERT_EQ(Publish(feed_.get(), f, picture), VCAM_FEED_OK);
            counter = vcam_feed_next_counter(counter);
            ASSERT_EQ(reader_.Counter(), counter);
            EXPECT_EQ(reader_.State(), VCAM_STATE_RUNNING);
            EXPECT_EQ(reader_.Frame(int(vcam_feed_slot_of(counter))), Expected(f, picture, w, h));
        }
    }
}

TEST_F(FeedPublish, ARefusedFramePublishesAndWritesNothing) {
    constexpr std::int32_t w = 16, h = 8;
    ASSERT_NO_FATAL_FAILURE(Open(w, h));
    VcamFeed* feed = feed_.get();
    const Bytes pixels(4096, 0x77);
    const std::uint8_t* p = pixels.data() + 2048;
    const Bytes untouched = reader_.Frame(1);
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"NV12, Y stride short", vcam_feed_publish_nv12(feed, p, w - 1, p, w)},
        {"NV12, UV stride short upward", vcam_feed_publish_nv12(feed, p, w, p, -(w - 1))},
        {"NV12, no UV plane", vcam_feed_publish_nv12(feed, p, w, nullptr, w)},
        {"I420, U stride short", vcam_feed_publish_i420(feed, p, 0, p, w / 2 - 1, p, 0)},
        {"I420, no V plane", vcam_feed_publish_i420(feed, p, 0, p, 0, nullptr, 0)},
        {"BGRA, stride short", vcam_feed_publish_bgra(feed, p, 4 * w - 1)},
        {"BGRA, no pixels", vcam_feed_publish_bgra(feed, nullptr, 0)},
        {"BGR24, stride short upward", vcam_feed_publish_bgr24(feed, p, -(3 * w - 1))},
        {"BGR24, no feed", vcam_feed_publish_bgr24(nullptr, p, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, VCAM_FEED_ERROR_ARGUMENT) << c.name;
    EXPECT_EQ(reader_.Counter(), 0u);
    EXPECT_EQ(reader_.State(), VCAM_FEED_STATE_NOT_READY);
    EXPECT_EQ(reader_.Frame(1), untouched) << "a refused frame was written into the next slot";
}

}  // namespace
