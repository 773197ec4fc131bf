// Bounded random-input test of IAMStreamConfig::SetFormat: arbitrary media type records and
// format blocks (fenced by inaccessible pages), with VIDEOINFOHEADERs whose sizes and frame
// intervals are zero, negative, odd or huge. After every call GetFormat gives either the new media
// type with its layout fields made those of its layout (success) or the one before (refusal); now and then the pin is connected (and run) in
// Wine's filter graph, which must not break the host, and after the storm a proper format
// connects exactly as announced. Once on the framework's bare filter, once on the camera through
// the real DLL, where the runs also deliver samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dshow/output_filter.h"
#include "tests/support/camera_graph.h"
#include "tests/robustness/random_media_types.h"

namespace {

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (!IsEqualGUID(a.majortype, b.majortype) || !IsEqualGUID(a.subtype, b.subtype) ||
        !IsEqualGUID(a.formattype, b.formattype) || a.cbFormat != b.cbFormat) {
        return false;
    }
    if (a.cbFormat == 0 || a.pbFormat == nullptr || b.pbFormat == nullptr) return true;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

// What SetFormat stores of an accepted media type: the given one, with the bitmap header's layout
// fields (planes, bit count, compression, image size) and the sample size those of its layout.
bool StoredAsAccepted(const AM_MEDIA_TYPE& stored, const AM_MEDIA_TYPE& given) {
    DShow::VideoFormat code{};
    if (DShow::VideoInfoOf(&given) == nullptr || !DShow::VideoFormatOf(&given, code)) return false;
    std::vector<BYTE> block(given.pbFormat, given.pbFormat + given.cbFormat);
    BITMAPINFOHEADER& header = reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader;
    header.biPlanes = DShow::PlaneCountOf(code);
    header.biBitCount = DShow::BitsPerPixelOf(code);
    header.biCompression = DShow::BitmapCompressionOf(code);
    header.biSizeImage = DWORD(DShow::ImageSizeOf(code, header.biWidth, header.biHeight));
    AM_MEDIA_TYPE expected = given;
    expected.pbFormat = block.data();
    return SameMediaType(stored, expected) && stored.lSampleSize == header.biSizeImage;
}

// Hostile sizes and intervals in a VIDEOINFOHEADER that has room for them.
void SetHostileVideoInfo(AM_MEDIA_TYPE& mt, RandomMediaTypes& random) {
    if (mt.pbFormat == nullptr || !IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || mt.cbFormat < sizeof(VIDEOINFOHEADER)) {
        return;
    }
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    static const LONG kSides[] = {0, 1, 2, 3, -2, -480, 640, 641, 16384, 16386, 46341, 65536, 0x7fffffff, LONG(0x80000000)};
    static const REFERENCE_TIME kIntervals[] = {0, -1, 1, 333333, 100000000, 100000001, 0x7fffffffffffffffLL};
    if (random.OneIn(2)) {
        vih->bmiHeader.biWidth = kSides[random.Next() % std::size(kSides)];
        vih->bmiHeader.biHeight = kSides[random.Next() % std::size(kSides)];
    }
    if (random.OneIn(2)) vih->AvgTimePerFrame = kIntervals[random.Next() % std::size(kIntervals)];
    if (random.OneIn(2)) vih->bmiHeader.biSizeImage = random.Next() % 4 ? 0 : random.Next();
}

// Frames of this size or more are left out of the camera's storm: Wine's memory allocator wraps
// its 32-bit total for four such buffers and hands out samples far larger than the memory behind
// them (see HugeFormatsNeverOverrunTheSamples below).
constexpr int64_t kLargestStormFrame = int64_t{1} << 28;

bool FrameTooLargeForTheStorm(const AM_MEDIA_TYPE& mt) {
    const VIDEOINFOHEADER* vih = DShow::VideoInfoOf(&mt);
    DShow::VideoFormat code{};
    if (vih == nullptr || !DShow::VideoFormatOf(&mt, code)) return false;
    const int64_t bytes = int64_t{DShow::BitsPerPixelOf(code)} * vih->bmiHeader.biWidth * vih->bmiHeader.biHeight / 8;
    return bytes >= kLargestStormFrame;
}

// `streams`: the source delivers samples once running (the camera does, the bare filter not).
// `iterations` random media types, with a connection every `connectEvery` of them.
void SetFormatStorm(CameraGraph& graph, bool streams, uint32_t iterations, uint32_t connectEvery) {
    GuardedBlock fence;
    ASSERT_TRUE(fence.Valid());
    const uint32_t seed = RandomSeed();
    RandomMediaTypes random(seed);
    ASSERT_TRUE(graph.Ready());
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(graph.Output()->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.GetAddressOf())), S_OK);
    AM_MEDIA_TYPE* before = nullptr;
    ASSERT_EQ(config->GetFormat(&before), S_OK);

    uint32_t stored = 0;
    for (uint32_t i = 0; i < iterations; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", iteration " << i);
        AM_MEDIA_TYPE mt;
        random.Fill(mt, fence, i % 2 == 0);
        SetHostileVideoInfo(mt, random);
        if (streams && FrameTooLargeForTheStorm(mt)) continue;
        const HRESULT hr = config->SetFormat(&mt);
        AM_MEDIA_TYPE* now = nullptr;
        ASSERT_EQ(config->GetFormat(&now), S_OK);
        ASSERT_NE(now, nullptr);
        if (SUCCEEDED(hr)) {
            ++stored;
            ASSERT_TRUE(StoredAsAccepted(*now, mt)) << "SetFormat succeeded but GetFormat gives another format";
        } else {
            ASSERT_TRUE(SameMediaType(*now, *before)) << "a refused SetFormat changed the format";
        }
        DShow::FreeClonedMediaType(before);
        before = now;

        if (i % connectEvery == connectEvery - 1) {
            // Whatever was accepted, connecting and running must not break the host.
            if (graph.Connect() == S_OK) {
                if (SUCCEEDED(graph.Run()) && streams) {
                    graph.WaitForSamples(2, 1000);  // compressed formats get no frames at all
                }
                graph.Stop();
                graph.Disconnect();
            }
            ASSERT_LE(graph.Sink().LastDataLength(), 1 << 30);
        }
    }
    DShow::FreeClonedMediaType(before);
    std::printf("%u of %u random media types were stored\n", stored, iterations);

    // After the storm a proper format, the last one of the pin's own list, connects (and streams)
    // exactly as announced.
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    AM_MEDIA_TYPE* caps = nullptr;
    VIDEO_STREAM_CONFIG_CAPS scc;
    ASSERT_EQ(config->GetStreamCaps(count - 1, &caps, reinterpret_cast<BYTE*>(&scc)), S_OK);
    ASSERT_EQ(config->SetFormat(caps), S_OK);
    const long imageBytes = long(DShow::VideoInfoOf(caps)->bmiHeader.biSizeImage);
    DShow::FreeClonedMediaType(caps);
    graph.Sink().ResetCounts();
    ASSERT_EQ(graph.Connect(), S_OK);
    EXPECT_EQ(graph.Sink().ExpectedBytes(), imageBytes);
    EXPECT_GE(imageBytes, 1920 * 1080 * 3 / 2);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    if (streams) {
        // The worker may still be waiting for a deadline it set at a frame interval that the storm
        // stored: the new interval applies from that deadline on, at most 10 s (the slowest rate).
        EXPECT_TRUE(graph.WaitForSamples(10, 15000));
    }
    graph.Stop();
    EXPECT_EQ(graph.Sink().WrongSamples(), 0);
}

TEST(SetFormatRandomTest, BareOutputFilterStoresWholeOrRefuses) {
    VcamTest::ComApartment com;
    ComPtr<IBaseFilter> filter(new DShow::OutputFilter(DShow::VideoFormat::NV12, 1920, 1080, 333333));
    CameraGraph graph(filter);
    SetFormatStorm(graph, false, RandomIterations(100000), 1000);
}

TEST(SetFormatRandomTest, CameraStoresWholeOrRefusesAndKeepsDelivering) {
    VcamTest::ComApartment com;
    CameraDll dll;
    ASSERT_TRUE(dll.Complete());
    CameraGraph graph(dll);
    SetFormatStorm(graph, true, RandomIterations(30000), 1500);
}

// Frames the pin accepts but whose four buffers exceed 4 GiB in all. Wine 8's memory allocator
// computes that total in 32 bits, so it wraps: Commit succeeded with 512 KiB behind samples that
// report 1 GiB each, and the camera's grey fill of GetSize() bytes ran off the end and crashed the
// host. The pin no longer asks for buffers that cannot be allocated in one block.
TEST(SetFormatRandomTest, HugeFormatsNeverOverrunTheSamples) {
    VcamTest::ComApartment com;
    CameraDll dll;
    ASSERT_TRUE(dll.Complete());
    struct Huge {
        DShow::VideoFormat code;
        LONG width, height;
    };
    for (const Huge& huge : {Huge{DShow::VideoFormat::RGB32, 16384, 16386}, Huge{DShow::VideoFormat::RGB32, 16384, 16384},
                             Huge{DShow::VideoFormat::YUY2, 16384, 16384}, Huge{DShow::VideoFormat::NV12, 16384, 16384}}) {
        SCOPED_TRACE(testing::Message() << int(huge.code) << " " << huge.width << " x " << huge.height);
        CameraGraph graph(dll);
        ASSERT_TRUE(graph.Ready());
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(graph.Output()->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.GetAddressOf())), S_OK);
        AM_MEDIA_TYPE mt;
        DShow::BuildVideoMediaType(mt, huge.code, huge.width, huge.height, 333333);
        config->SetFormat(&mt);
        DShow::ClearMediaType(mt);
        if (graph.Connect() == S_OK && SUCCEEDED(graph.Run())) {
            graph.WaitForSamples(3, 3000);
        }
        graph.Stop();
        EXPECT_EQ(graph.Sink().WrongSamples(), 0);
    }
}

// A sequence the camera's storm ran into (VCAM_RANDOM_SEED=2), with the layouts the pin refuses
// since replaced by ones it renders: formats that the pin accepts, each connected, run for a
// moment, stopped and disconnected on one camera. The fourth one (YUY2 at 65536 x 640, an 84 MB
// frame) takes long enough to fill that the graph disconnects during the fill; the allocator's last references went with the two pins then, and on Wine its buffers
// with it, under the worker's memset. It depends on timing, so the sequence is repeated.
TEST(SetFormatRandomTest, AcceptedFormatSequenceKeepsSamplesWhole) {
    VcamTest::ComApartment com;
    CameraDll dll;
    ASSERT_TRUE(dll.Complete());
    CameraGraph graph(dll);
    ASSERT_TRUE(graph.Ready());
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(graph.Output()->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.GetAddressOf())), S_OK);
    struct Step {
        DShow::VideoFormat code;
        LONG width, height;
        REFERENCE_TIME interval;
    };
    const Step steps[] = {{DShow::VideoFormat::NV12, 641, 1, INT64_MAX},
                          {DShow::VideoFormat::RGB24, 16384, 3, -1156639255795058143LL},
                          {DShow::VideoFormat::I420, 2, 16384, 1},
                          {DShow::VideoFormat::YUY2, 65536, 640, 100000001},
                          {DShow::VideoFormat::NV12, 640, 480, 333333}};
    for (int round = 0; round < 10; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", format " << int(step.code) << " " << step.width
                                            << " x " << step.height);
            AM_MEDIA_TYPE mt;
            DShow::BuildVideoMediaType(mt, step.code, step.width, step.height, step.interval);
            EXPECT_EQ(config->SetFormat(&mt), S_OK);
            DShow::ClearMediaType(mt);
            graph.Sink().ResetCounts();
            ASSERT_EQ(graph.Connect(), S_OK);
            ASSERT_TRUE(SUCCEEDED(graph.Run()));
            graph.WaitForSamples(1, 700);
            graph.Stop();
            graph.Disconnect();
            EXPECT_EQ(graph.Sink().WrongSamples(), 0);
        }
        // The last step is the camera's own format at 30 frames per second: it must stream.
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        EXPECT_TRUE(graph.WaitForSamples(3, 3000)) << "the camera stopped delivering";
        graph.Stop();
        graph.Disconnect();
    }
}

}  // namespace
