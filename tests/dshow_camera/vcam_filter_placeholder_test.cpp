// The camera filter with its placeholder picture beside it, in a real Wine filter graph: samples
// carry the decoded picture converted exactly into the pin's layout, and a format change on the
// running pin remakes the prepared picture in the new layout.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/frame_scaler.h"
#include "camera/placeholder.h"
#include "capture_graph.h"
#include "dshow/video_formats.h"

namespace {

std::wstring PictureBesideProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, length);
    return p.substr(0, p.rfind(L'\\') + 1) + kPlaceholderFileName;
}

// The placeholder as the camera must deliver it: decoded, converted to NV12, then written by the
// scaler in the pin's layout at 1920 x 1080 (for NV12 at the picture's own size, a plain copy).
std::vector<uint8_t> ExpectedPlaceholder(ScaleMode mode) {
    PlaceholderPicture picture;
    EXPECT_TRUE(DecodePlaceholderFile(PictureBesideProgram().c_str(), picture));
    EXPECT_EQ(picture.width, 1920u);
    EXPECT_EQ(picture.height, 1080u);
    if (mode == ScaleMode::Nv12) return picture.nv12;
    const ScaleSpec spec =
        ScaleSpec::For(mode).WithSource({int32_t(picture.width), int32_t(picture.height)}).WithTarget({1920, 1080});
    std::vector<uint8_t> out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), picture.nv12.data());
    return out;
}

struct Layout {
    const char* name;
    GUID subtype;
    ScaleMode mode;
    long bytes;
};
const Layout kLayouts[] = {{"NV12", MEDIASUBTYPE_NV12, ScaleMode::Nv12, 3110400},
                           {"I420", DShow::MEDIASUBTYPE_I420, ScaleMode::I420, 3110400},
                           {"YUY2", MEDIASUBTYPE_YUY2, ScaleMode::Yuy2, 4147200}};

TEST(VCamFilterPlaceholder, SamplesCarryThePictureConvertedIntoThePinsLayout) {
    VcamTest::ComApartment com;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const uint64_t expected = VcamTest::ContentHash(ExpectedPlaceholder(layout.mode));
        CaptureGraph graph;
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.SetCapability(layout.subtype, 1920, 1080), S_OK);
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        const auto samples = graph.recorder.WaitFor(3);
        graph.Stop();
        ASSERT_GE(samples.size(), 3u);
        for (const VcamTest::RecordedSample& s : samples) {
            EXPECT_EQ(s.length, layout.bytes);
            EXPECT_EQ(s.hash, expected);
        }
    }
}

TEST(VCamFilterPlaceholder, SetFormatToI420WhileRunningRemakesThePictureInI420) {
    VcamTest::ComApartment com;
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming());
    auto samples = graph.recorder.Samples();
    EXPECT_EQ(samples[0].hash, VcamTest::ContentHash(ExpectedPlaceholder(ScaleMode::Nv12)));

    ASSERT_EQ(graph.SetCapability(DShow::MEDIASUBTYPE_I420, 1920, 1080), S_OK);
    const size_t from = graph.recorder.Count() + 2;
    samples = graph.recorder.WaitFor(from + 3);
    graph.Stop();
    ASSERT_GE(samples.size(), from + 3);
    const uint64_t i420 = VcamTest::ContentHash(ExpectedPlaceholder(ScaleMode::I420));
    for (size_t i = from; i < samples.size(); ++i) EXPECT_EQ(samples[i].hash, i420) << i;
}

}  // namespace
