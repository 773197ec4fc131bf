// The camera filter with options in a real Wine filter graph, in the options prefix: a 4:3
// producer fitted into 16:9 with black bars, exact to a pixel; mirror and smooth scaling as the
// scaler's reference renders them, for the producer's frames and the placeholder alike; the
// options' size and rate as the format the pin offers first.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/placeholder.h"
#include "capture_graph.h"
#include "dshow/video_formats.h"
#include "tests/camera/producer_feed.h"
#include "tests/kernels/scale_reference.h"
#include "tests/support/options_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using VcamTest::OptionsFile;

// Connects a new camera at the capability, runs it and waits (up to 20 s) for a sample carrying
// exactly the picture.
::testing::AssertionResult Delivers(const GUID& subtype, LONG width, LONG height, const Bytes& picture) {
    CaptureGraph graph;
    if (!graph.Ready()) return ::testing::AssertionFailure() << "no graph";
    if (graph.SetCapability(subtype, width, height) != S_OK) return ::testing::AssertionFailure() << "no such capability";
    if (graph.Connect() != S_OK || graph.Run() != S_OK) return ::testing::AssertionFailure() << "does not run";
    const uint64_t wanted = VcamTest::ContentHash(picture);
    const DWORD until = GetTickCount() + 20000;
    while (GetTickCount() < until) {
        for (const VcamTest::RecordedSample& sample : graph.recorder.Samples())
            if (sample.hash == wanted && sample.length == long(picture.size())) return ::testing::AssertionSuccess();
        Sleep(20);
    }
    return ::testing::AssertionFailure() << "no sample carried the picture";
}

ScaleSpec SpecOf(ScaleMode mode, ScaleSize source, ScaleSize target, const ScaleOptions& picture) {
    return ScaleSpec::For(mode).WithSource(source).WithTarget(target).WithOptions(picture);
}

class VCamFilterOptions : public testing::Test {
protected:
    VcamTest::ComApartment com;
};

// The aspect to a pixel: 640x480 in 1280x720 is 960x720 at (160, 0); the bars are black in NV12
// (Y 16, U and V 128), and the picture between them is the producer's, untouched.
TEST_F(VCamFilterOptions, FitShowsA4To3ProducerIn16To9WithBlackBarsExactToAPixel) {
    const OptionsFile options("aspect = fit\n");
    const Bytes frame = PlainNv12(640, 480, 200, 90, 160);
    const auto producer = ProducerShowing(640, 480, frame);
    ASSERT_TRUE(producer);

    const Bytes expected = ScaleReference::Render(
        SpecOf(ScaleMode::Nv12, {640, 480}, {1280, 720}, {ScaleAspect::Fit, ScaleFilter::Nearest, false}), frame.data());
    ASSERT_EQ(expected.size(), 1280u * 720 * 3 / 2);
    for (size_t row = 0; row < 720; ++row) {
        for (size_t col = 0; col < 1280; ++col) {
            const bool picture = col >= 160 && col < 1120;
            ASSERT_EQ(expected[row * 1280 + col], picture ? 200 : 16) << "row " << row << ", column " << col;
        }
    }
    for (size_t row = 0; row < 360; ++row) {
        for (size_t pair = 0; pair < 640; ++pair) {
            const bool picture = pair >= 80 && pair < 560;
            const uint8_t* uv = &expected[1280 * 720 + row * 1280 + pair * 2];
            ASSERT_EQ(uv[0], picture ? 90 : 128) << "chroma row " << row << ", pair " << pair;
            ASSERT_EQ(uv[1], picture ? 160 : 128) << "chroma row " << row << ", pair " << pair;
        }
    }
    EXPECT_TRUE(Delivers(MEDIASUBTYPE_NV12, 1280, 720, expected));

}

TEST_F(VCamFilterOptions, FitKeepsTheSameRectangleInThePackedAndBitmapLayouts) {
    const OptionsFile options("aspect = fit\n");
    const Bytes frame = DetailedNv12(640, 480);
    const auto producer = ProducerShowing(640, 480, frame);
    ASSERT_TRUE(producer);
    const struct {
        GUID subtype;
        ScaleMode mode;
    } layouts[] = {{MEDIASUBTYPE_YUY2, ScaleMode::Yuy2}, {MEDIASUBTYPE_RGB24, ScaleMode::Rgb24},
                   {DShow::MEDIASUBTYPE_I420, ScaleMode::I420}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(int(layout.mode));
        const ScaleSpec spec = SpecOf(layout.mode, {640, 480}, {1280, 720}, {ScaleAspect::Fit, ScaleFilter::Nearest, false});
        EXPECT_EQ(ScaleRectangles(spec).target, (ScaleRect{160, 0, 960, 720}));
        EXPECT_TRUE(Delivers(layout.subtype, 1280, 720, ScaleReference::Render(spec, frame.data())));
    }
}

// Mirror and smooth scaling as the scaler's plain reference renders them, and not the picture
// without them.
TEST_F(VCamFilterOptions, MirrorAndSmoothShapeTheProducersFramesAsTheReferenceSays) {
    const OptionsFile options("mirror = on\nscaling = smooth\n");
    const Bytes frame = DetailedNv12(1920, 1080);
    const auto producer = ProducerShowing(1920, 1080, frame);
    ASSERT_TRUE(producer);
    const ScaleOptions chosen{ScaleAspect::Stretch, ScaleFilter::Smooth, true};
    const struct {
        GUID subtype;
        ScaleMode mode;
        LONG width, height;
    } outputs[] = {{MEDIASUBTYPE_NV12, ScaleMode::Nv12, 1280, 720},
                   {DShow::MEDIASUBTYPE_I420, ScaleMode::I420, 640, 480},
                   {MEDIASUBTYPE_RGB32, ScaleMode::Rgb32, 1280, 720}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(int(output.mode));
        const Bytes expected =
            ScaleReference::Render(SpecOf(output.mode, {1920, 1080}, {output.width, output.height}, chosen), frame.data());
        ASSERT_NE(expected, ScaleReference::Render(SpecOf(output.mode, {1920, 1080}, {output.width, output.height}, {}),
                                                   frame.data()));
        EXPECT_TRUE(Delivers(output.subtype, output.width, output.height, expected));
    }
}

TEST_F(VCamFilterOptions, ThePlaceholderIsShapedByTheOptionsToo) {
    const OptionsFile options("aspect = fill\nmirror = on\n");
    const PlaceholderView placeholder = LoadPlaceholderView();
    ASSERT_NE(placeholder.nv12, nullptr) << "no placeholder beside the program";
    const ScaleOptions chosen{ScaleAspect::Fill, ScaleFilter::Nearest, true};
    for (const auto& [subtype, mode] : {std::pair{MEDIASUBTYPE_NV12, ScaleMode::Nv12}, std::pair{MEDIASUBTYPE_YUY2, ScaleMode::Yuy2}}) {
        SCOPED_TRACE(int(mode));
        EXPECT_TRUE(Delivers(subtype, 640, 480,
                             ScaleReference::Render(
                                 SpecOf(mode, {placeholder.width, placeholder.height}, {640, 480}, chosen), placeholder.nv12)));
    }
}

// The options' format comes after the defaults in the list and is the pin's format until an
// application chooses another; one the camera may not offer leaves the file unused.
TEST_F(VCamFilterOptions, TheOptionsSizeAndRateAreTheFormatAnApplicationGetsWithoutAsking) {
    const struct {
        const char* text;
        int capabilities;
        LONG width, height;
        REFERENCE_TIME interval;
    } cases[] = {{"size = 1280x720\nfps = 60\n", 30, 1280, 720, 166667},
                 {"size = 800x600\n", 20, 800, 600, 333333},
                 {"size = 8192x8192\n", 15, 1920, 1080, 333333}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const OptionsFile options(c.text);
        ComPtr<VCamFilter> camera;
        ASSERT_EQ(CreateCamera(camera), S_OK);
        const OfferedFormats offered = OfferedFormatsOf(camera.Get());
        EXPECT_EQ(offered.capabilities, c.capabilities);
        EXPECT_EQ(offered.subtype, MEDIASUBTYPE_NV12);
        EXPECT_EQ(offered.width, c.width);
        EXPECT_EQ(offered.height, c.height);
        EXPECT_EQ(offered.frameInterval, c.interval);
    }
}

}  // namespace
