// The camera inside the producer application itself (this program is named vostrelan.exe): when
// the producer starts at another size, the pin switches to the producer's format on the running
// graph, the next sample announces the new media type, and frames go through at 1:1.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "camera/settings.h"
#include "capture_graph.h"
#include "tests/camera/producer_feed.h"

namespace {

TEST(VCamProducerHost, ThePinFollowsTheProducersFormatAndFramesPassAtOneToOne) {
    VcamTest::ComApartment com;
    ASSERT_TRUE(IsProducerHost()) << "this test program must be named vostrelan.exe";
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming());

    constexpr int32_t kWidth = 1280, kHeight = 720;
    constexpr REFERENCE_TIME kInterval = 400000;
    ProducerFeed producer(VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + kWidth * kHeight * 3 / 2), kWidth,
                           kHeight, kInterval);
    ASSERT_TRUE(producer.Valid());
    producer.FillAllSlots();
    producer.SetCounter(2);
    producer.SetState(VCAM_STATE_RUNNING);
    const uint64_t frame = VcamTest::ContentHash(producer.SlotContents(2));

    const DWORD until = GetTickCount() + 20000;
    std::vector<VcamTest::RecordedSample> samples;
    size_t announced = 0;
    for (;;) {
        producer.SetCounter(producer.Counter() + 3);  // stay fresh: the same slot under a new counter
        samples = graph.recorder.Samples();
        announced = 0;
        while (announced < samples.size() && !samples[announced].hasMediaType) ++announced;
        if (announced + 4 <= samples.size() || GetTickCount() > until) break;
        Sleep(20);
    }
    graph.Stop();
    ASSERT_LT(announced + 3, samples.size()) << "no sample announced the producer's format";
    const VcamTest::RecordedSample& first = samples[announced];
    EXPECT_EQ(first.subtype, MEDIASUBTYPE_NV12);
    EXPECT_EQ(first.width, kWidth);
    EXPECT_EQ(first.height, kHeight);
    for (size_t i = announced; i < announced + 4; ++i) {
        EXPECT_EQ(samples[i].length, kWidth * kHeight * 3 / 2) << i;
        EXPECT_EQ(samples[i].hash, frame) << i;
        EXPECT_EQ(samples[i].stop - samples[i].start, kInterval) << i;
        if (i > announced) {
            EXPECT_FALSE(samples[i].hasMediaType) << i;
        }
    }

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(graph.CameraPin()->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(current->pbFormat);
    EXPECT_EQ(video->bmiHeader.biWidth, kWidth);
    EXPECT_EQ(video->bmiHeader.biHeight, kHeight);
    EXPECT_EQ(video->AvgTimePerFrame, kInterval);
    FreeMediaType(current);
}

}  // namespace
