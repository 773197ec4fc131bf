// The camera filter with its placeholder picture beside it, in a real Wine filter graph: samples
// carry the decoded picture converted exactly into the pin's layout, a format change on the
// running pin remakes the prepared picture in the new layout, and in a renderer's surfaces of a
// wider stride the picture and a producer's frames are written in place, row for row.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "kernels/frame_scaler.h"
#include "camera/placeholder.h"
#include "capture_graph.h"
#include "dshow/video_formats.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/camera_graph.h"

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

// A renderer's surfaces (tests/support/surface_allocator.h): rows 24 pixels wider than the
// picture, every byte 0xEE when handed out. Each sample of every layout holds the frame's rows at
// the surface's pitch, byte for byte those of the packed frame, and the bytes between the rows as
// the renderer gave them: the placeholder first, then a producer's frames scaled into them.
class SurfaceFrames {
public:
    static constexpr LONG kExtraPixels = 24;
    static constexpr BYTE kMarker = 0xEE;

    SurfaceFrames(RecordingSink& sink, ScaleMode mode) : mode_(mode) {
        sink.surfaceExtraPixels = kExtraPixels;
        sink.surfaceMarker = kMarker;
        sink.onReceive = [this](IMediaSample* sample) {
            BYTE* data = nullptr;
            if (FAILED(sample->GetPointer(&data)) || !data) return;
            std::lock_guard<std::mutex> hold(lock_);
            frames_.emplace_back(data, data + sample->GetActualDataLength());
        };
    }
    // The rows a packed frame's bytes hold and the rows a surface's bytes hold, top row first.
    std::vector<uint8_t> PackedRows(std::vector<uint8_t> packed) const {
        return Rows(ScalePicture::Packed(mode_, 1920, 1080, packed.data()));
    }
    // The next frame received from `from` on whose rows are `expected`, checked for untouched
    // bytes between its rows; false after 10 s.
    ::testing::AssertionResult ArrivesWithRows(const std::vector<uint8_t>& expected, size_t& from) {
        const ULONGLONG until = GetTickCount64() + 10000;
        while (GetTickCount64() < until) {
            std::vector<uint8_t> frame;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (from < frames_.size()) frame = frames_[from++];
            }
            if (frame.empty()) {
                Sleep(10);
                continue;
            }
            if (frame.size() != SurfaceBytes()) return ::testing::AssertionFailure() << "a sample of " << frame.size() << " bytes";
            const ScaleTarget surface = ScaleTarget::Surface(mode_, 1080, frame.data(), Pitch());
            if (Rows(ScalePicture::Of(surface)) != expected) continue;
            std::vector<uint8_t> between = frame;
            for (int p = 0; p < ScalePlaneCount(mode_); ++p)
                for (int32_t i = 0; i < ScalePlaneRows(mode_, p, 1080); ++i)
                    std::fill_n(between.begin() + (surface.planes[p].data + i * surface.planes[p].stride - frame.data()),
                                ScalePlaneRowBytes(mode_, p, 1920), kMarker);
            if (std::count(between.begin(), between.end(), kMarker) != std::ptrdiff_t(between.size()))
                return ::testing::AssertionFailure() << "written between the rows";
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no sample carried the frame expected";
    }

private:
    // The surface's pitch and its frame's bytes for 1920 + 24 pixels a row (RGB rows padded to 4).
    std::ptrdiff_t Pitch() const {
        const std::size_t row = ScalePlaneRowBytes(mode_, 0, 1920 + kExtraPixels);
        return std::ptrdiff_t(mode_ == ScaleMode::Rgb24 ? (row + 3) / 4 * 4 : row);
    }
    std::size_t SurfaceBytes() const {
        const std::size_t pitch = std::size_t(Pitch());
        return mode_ == ScaleMode::Nv12 || mode_ == ScaleMode::I420 ? pitch * 1620 : pitch * 1080;
    }
    std::vector<uint8_t> Rows(const ScalePicture& picture) const {
        std::vector<uint8_t> rows;
        for (int p = 0; p < ScalePlaneCount(mode_); ++p)
            for (int32_t i = 0; i < ScalePlaneRows(mode_, p, 1080); ++i) {
                const uint8_t* row = picture.planes[p].data + i * picture.planes[p].stride;
                rows.insert(rows.end(), row, row + ScalePlaneRowBytes(mode_, p, 1920));
            }
        return rows;
    }

    const ScaleMode mode_;
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> frames_;
};

TEST(VCamFilterPlaceholder, InARenderersWiderSurfacesEveryLayoutIsWrittenInPlace) {
    VcamTest::ComApartment com;
    const struct {
        const char* name;
        DShow::VideoFormat code;
        ScaleMode mode;
    } layouts[] = {{"NV12", DShow::VideoFormat::NV12, ScaleMode::Nv12}, {"I420", DShow::VideoFormat::I420, ScaleMode::I420},
                   {"YUY2", DShow::VideoFormat::YUY2, ScaleMode::Yuy2}, {"RGB24", DShow::VideoFormat::RGB24, ScaleMode::Rgb24},
                   {"RGB32", DShow::VideoFormat::RGB32, ScaleMode::Rgb32}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ComPtr<VCamFilter> camera;
        ASSERT_EQ(CreateCamera(camera), S_OK);
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(VcamTest::FirstPinOf(camera.Get(), PINDIR_OUTPUT).As(&config), S_OK);
        DShow::MediaType format;
        DShow::BuildVideoMediaType(format, layout.code, 1920, 1080, 333333);
        ASSERT_EQ(config->SetFormat(&format), S_OK);
        CameraGraph graph(ComPtr<IBaseFilter>(camera.Get()));
        ASSERT_TRUE(graph.Ready());
        SurfaceFrames frames(graph.Sink(), layout.mode);
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        size_t from = 0;
        ASSERT_TRUE(frames.ArrivesWithRows(frames.PackedRows(ExpectedPlaceholder(layout.mode)), from)) << "the placeholder";

        ProducerFeed producer(VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + 1280 * 720 * 3 / 2), 1280, 720);
        ASSERT_TRUE(producer.Valid());
        producer.FillAllSlots();
        producer.SetCounter(1);
        producer.SetState(VCAM_STATE_RUNNING);
        const std::vector<uint8_t> expected = frames.PackedRows(Scaled(producer, 1, 1920, 1080, layout.mode));
        for (int i = 0; i < 3; ++i) {
            producer.SetCounter(producer.Counter() + 3);  // the same slot, a new counter: never stale
            ASSERT_TRUE(frames.ArrivesWithRows(expected, from)) << "the producer's frame " << i;
        }
        graph.Stop();
        producer.SetState(VCAM_STATE_CLOSED);
    }
}

}  // namespace
