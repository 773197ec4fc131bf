// The framework in Wine's real filter graph: connected to Wine's Sample Grabber and Null
// Renderer, paused, run and stopped, with frames fed from a thread of their own.
#include <gtest/gtest.h>

#include "dshow/output_pin.h"
#include "graph_support.h"

namespace DShowTest {
namespace {

class GraphTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        ASSERT_EQ(graph_.created, S_OK);
        TestSource::destroyed = 0;
        source_ = TestSource::Create();
        ASSERT_EQ(graph_.Add(source_.Get(), L"Source"), S_OK);
        grabber_ = graph_.Add(VcamTest::kSampleGrabberClass, L"Grabber");
        ASSERT_NE(grabber_, nullptr) << "Wine's Sample Grabber (qedit)";
        ASSERT_EQ(grabber_.As(&grabberControl_), S_OK);
        // Frames of up to 3 MB fed as fast as buffers come: sizes, times and edge bytes are enough.
        callback_.keepBytes = 0;
        callback_.hashContents = false;
        ASSERT_EQ(grabberControl_->SetCallback(&callback_, 0), S_OK);
        sourceOut_ = VcamTest::FirstPinOf(source_.Get(), PINDIR_OUTPUT);
        grabberIn_ = VcamTest::FirstPinOf(grabber_.Get(), PINDIR_INPUT);
        ASSERT_NE(sourceOut_, nullptr);
        ASSERT_NE(grabberIn_, nullptr);
    }

    // The grabber's output into Wine's Null Renderer (once the grabber's input is connected).
    void AddRenderer() {
        renderer_ = graph_.Add(VcamTest::kNullRendererClass, L"Renderer");
        ASSERT_NE(renderer_, nullptr) << "Wine's Null Renderer (qedit)";
        ASSERT_EQ(graph_.builder->ConnectDirect(VcamTest::FirstPinOf(grabber_.Get(), PINDIR_OUTPUT).Get(),
                                                VcamTest::FirstPinOf(renderer_.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
    }

    // Empties the graph and checks that nothing still holds the source but the test.
    void TearDownGraph() {
        graph_.control->Stop();
        ASSERT_EQ(graph_.builder->RemoveFilter(source_.Get()), S_OK);
        EXPECT_EQ(sourceOut_->ConnectedTo(&connected_), VFW_E_NOT_CONNECTED);
        sourceOut_.Reset();
        EXPECT_EQ(RefCountOf(source_.Get()), 1u);
        EXPECT_EQ(RefCountOf(static_cast<IPin*>(source_->Pin())), 1u);
        source_.Reset();
        EXPECT_EQ(TestSource::destroyed, 1);
    }

    VcamTest::ComApartment com_;
    VcamTest::SampleRecorder callback_;  // before the graph: it outlives the grabber's deliveries
    Graph graph_;
    ComPtr<TestSource> source_;
    ComPtr<IBaseFilter> grabber_, renderer_;
    ComPtr<ISampleGrabber> grabberControl_;
    ComPtr<IPin> sourceOut_, grabberIn_, connected_;
};

TEST_F(GraphTest, FramesReachTheRendererThroughTheGraph) {
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    AddRenderer();
    AM_MEDIA_TYPE connectedType{};
    ASSERT_EQ(grabberControl_->GetConnectedMediaType(&connectedType), S_OK);
    EXPECT_EQ(Describe(connectedType), "201 1920x1080 @333333");
    DShow::ClearMediaType(connectedType);

    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    {
        // The renderer completes its pause with the first sample, then the graph runs.
        Feeder feeder(source_->Pin(), 12, 0);
        EXPECT_EQ(graph_.SettledState(), State_Running);
        EXPECT_EQ(source_->CurrentState(), State_Running);
        EXPECT_NE(source_->ReferenceClock(), nullptr);  // the graph's clock
        ASSERT_GE(callback_.WaitFor(12).size(), 12u);
        ASSERT_TRUE(feeder.Join(20000));
    }
    const std::vector<VcamTest::RecordedSample> samples = callback_.Samples();
    ASSERT_EQ(samples.size(), 12u);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samples[i].length, 3110400);
        EXPECT_EQ(samples[i].timeResult, S_OK);
        EXPECT_EQ(samples[i].start, REFERENCE_TIME(i) * 333333);
        EXPECT_EQ(samples[i].stop, REFERENCE_TIME(i + 1) * 333333);
        EXPECT_EQ(samples[i].firstByte, BYTE(i));
        EXPECT_EQ(samples[i].lastByte, BYTE(i));
        EXPECT_FALSE(samples[i].hasMediaType);
    }

    ASSERT_EQ(graph_.control->Stop(), S_OK);
    EXPECT_EQ(source_->CurrentState(), State_Stopped);
    TearDownGraph();
}

TEST_F(GraphTest, WithoutADownstreamAllocatorThePlatformOneCarriesTheFrames) {
    // Unconnected, the grabber's input has no allocator of its own to offer.
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    ComPtr<IMemAllocator> allocator = source_->Pin()->Allocator();
    ASSERT_NE(allocator, nullptr);
    ALLOCATOR_PROPERTIES properties{};
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    EXPECT_EQ(PropertiesText(properties), "(4,3110400,32,0)");

    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    {
        Feeder feeder(source_->Pin(), 5, 0);
        ASSERT_GE(callback_.WaitFor(5).size(), 5u);
        ASSERT_TRUE(feeder.Join(20000));
    }
    EXPECT_EQ(callback_.Samples().back().length, 3110400);
    allocator.Reset();
    TearDownGraph();
}

TEST_F(GraphTest, ARunTimeFormatChangeReachesTheDownstreamFilter) {
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    AddRenderer();
    graph_.mediaFilter->SetSyncSource(nullptr);  // render at once
    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    {
        Feeder feeder(source_->Pin(), 6, 0);
        feeder.betweenFrames = [&](size_t frame) {
            if (frame == 3) {
                EXPECT_TRUE(source_->Pin()->SetCurrentFormat(DShow::VideoFormat::NV12, 1280, 720, 333333));
            }
        };
        ASSERT_GE(callback_.WaitFor(6).size(), 6u);
        ASSERT_TRUE(feeder.Join(20000));
    }
    const std::vector<VcamTest::RecordedSample> samples = callback_.Samples();
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_EQ(samples[2].length, 3110400);
    EXPECT_FALSE(samples[2].hasMediaType);
    EXPECT_EQ(samples[3].length, 1382400);
    EXPECT_TRUE(samples[3].hasMediaType);
    EXPECT_EQ(samples[3].width, 1280);
    EXPECT_EQ(samples[4].length, 1382400);
    EXPECT_FALSE(samples[4].hasMediaType);
    TearDownGraph();
}

TEST_F(GraphTest, StopReleasesADeliveryBlockedInAPausedRenderer) {
    // Connected straight to the Null Renderer on the graph's clock: frames delivered faster than
    // their times wait in its Receive, and once the graph pauses the renderer holds the one that
    // is waiting there. Stop must get it out (the renderer's own Stop), and return only after.
    renderer_ = graph_.Add(VcamTest::kNullRendererClass, L"Renderer");
    ASSERT_NE(renderer_, nullptr);
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), VcamTest::FirstPinOf(renderer_.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    Feeder feeder(source_->Pin(), 0, 0);
    Sleep(300);
    ASSERT_TRUE(SUCCEEDED(graph_.control->Pause()));
    Sleep(100);
    ASSERT_EQ(graph_.control->Stop(), S_OK);
    feeder.Stop();
    ASSERT_EQ(graph_.builder->Disconnect(sourceOut_.Get()), S_OK);  // ends any wait in GetBuffer
    ASSERT_EQ(graph_.builder->Disconnect(VcamTest::FirstPinOf(renderer_.Get(), PINDIR_INPUT).Get()), S_OK);
    EXPECT_TRUE(feeder.Join(10000));
    TearDownGraph();
}

TEST_F(GraphTest, StoppingWhileFramesArriveNeverLeavesTheDelivererInTheRenderer) {
    // The graph stops the renderer before the source, so a frame may be on its way into the
    // renderer just as the renderer leaves the running or paused state. Whatever the timing, the
    // deliverer must come back from Receive once the graph has stopped (and Stop, which waits for
    // it, must return). A flush sent by the source's Stop once left it waiting in the renderer.
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    AddRenderer();
    graph_.mediaFilter->SetSyncSource(nullptr);
    Feeder feeder(source_->Pin(), 0, 0);
    bool stuck = false;
    for (int round = 0; round < 300 && !stuck; ++round) {
        ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
        Sleep(DWORD(round % 3));
        if (round % 2) {
            ASSERT_TRUE(SUCCEEDED(graph_.control->Pause()));
        }
        ASSERT_EQ(graph_.control->Stop(), S_OK);
        // Stopped, the deliverer keeps trying (and is refused): it is not inside the renderer.
        const size_t before = feeder.Attempts();
        const ULONGLONG deadline = GetTickCount64() + 5000;
        while (feeder.Attempts() == before && GetTickCount64() < deadline) Sleep(1);
        stuck = feeder.Attempts() == before;
        EXPECT_FALSE(stuck) << "the deliverer is stuck in the stopped renderer after round " << round;
    }
    if (stuck) {  // let the test end: running the renderer lets the held frame go
        graph_.control->Run();
        graph_.control->Stop();
    }
    feeder.Stop();
    EXPECT_TRUE(feeder.Join(10000));
    TearDownGraph();
}

TEST_F(GraphTest, SetFormatBeforeConnectingChoosesTheConnectionFormat) {
    ASSERT_TRUE(source_->Pin()->AddMediaType(DShow::VideoFormat::YUY2, 1920, 1080, 333333));
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(sourceOut_.As(&config), S_OK);
    DShow::MediaType chosen = VideoType(DShow::VideoFormat::YUY2, 640, 480, 666666);
    ASSERT_EQ(config->SetFormat(&chosen), S_OK);
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    AM_MEDIA_TYPE connectedType{};
    ASSERT_EQ(grabberControl_->GetConnectedMediaType(&connectedType), S_OK);
    EXPECT_EQ(Describe(connectedType), "301 640x480 @666666");
    DShow::ClearMediaType(connectedType);
    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    {
        Feeder feeder(source_->Pin(), 2, 0);
        ASSERT_GE(callback_.WaitFor(2).size(), 2u);
    }
    EXPECT_EQ(callback_.Samples()[0].length, 614400);
    config.Reset();
    TearDownGraph();
}

// A format chosen on a connected, stopped pin: Wine's Sample Grabber is asked first, and the
// graph reconnects both pins with the new type, so the grabber's own connection type changes.
TEST_F(GraphTest, SetFormatOnAConnectedStoppedPinReconnectsThroughTheGraph) {
    ASSERT_TRUE(source_->Pin()->AddMediaType(DShow::VideoFormat::I420, 1920, 1080, 333333));
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(sourceOut_.As(&config), S_OK);
    DShow::MediaType chosen = VideoType(DShow::VideoFormat::I420, 640, 480, 333333);
    ASSERT_EQ(config->SetFormat(&chosen), S_OK);
    AM_MEDIA_TYPE connectedType{};
    ASSERT_EQ(grabberControl_->GetConnectedMediaType(&connectedType), S_OK);
    EXPECT_EQ(Describe(connectedType), "200 640x480 @333333");
    DShow::ClearMediaType(connectedType);
    EXPECT_EQ(source_->Pin()->BufferSize(), 460800);

    ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
    {
        Feeder feeder(source_->Pin(), 2, 0);
        ASSERT_GE(callback_.WaitFor(2).size(), 2u);
    }
    EXPECT_EQ(callback_.Samples()[0].length, 460800);
    EXPECT_FALSE(callback_.Samples()[0].hasMediaType);  // told at the connection, not by a sample
    config.Reset();
    TearDownGraph();
}

// Wine's Sample Grabber told to take NV12 alone refuses anything else in QueryAccept: the pin
// keeps its connection and its format, and frames go on as before.
TEST_F(GraphTest, ASinkThatRefusesTheNewFormatKeepsTheConnection) {
    ASSERT_TRUE(source_->Pin()->AddMediaType(DShow::VideoFormat::YUY2, 1920, 1080, 333333));
    DShow::MediaType nv12Only;
    nv12Only.majortype = MEDIATYPE_Video;
    nv12Only.subtype = MEDIASUBTYPE_NV12;
    ASSERT_EQ(grabberControl_->SetMediaType(&nv12Only), S_OK);
    ASSERT_EQ(graph_.builder->ConnectDirect(sourceOut_.Get(), grabberIn_.Get(), nullptr), S_OK);
    AddRenderer();
    graph_.mediaFilter->SetSyncSource(nullptr);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(sourceOut_.As(&config), S_OK);
    DShow::MediaType yuy2 = VideoType(DShow::VideoFormat::YUY2, 640, 480, 333333);
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        if (running) {
            ASSERT_TRUE(SUCCEEDED(graph_.control->Run()));
        }
        EXPECT_EQ(config->SetFormat(&yuy2), VFW_E_INVALIDMEDIATYPE);
        EXPECT_EQ(source_->Pin()->RecordedFormat(), (DShow::PinFormat{DShow::VideoFormat::NV12, 1920, 1080, 333333}));
        ComPtr<IPin> connected;
        ASSERT_EQ(sourceOut_->ConnectedTo(&connected), S_OK);
        EXPECT_EQ(connected.Get(), grabberIn_.Get());
    }
    {
        Feeder feeder(source_->Pin(), 3, 0);
        ASSERT_GE(callback_.WaitFor(3).size(), 3u);
        ASSERT_TRUE(feeder.Join(20000));
    }
    for (const VcamTest::RecordedSample& sample : callback_.Samples()) {
        EXPECT_EQ(sample.length, 3110400);
        EXPECT_FALSE(sample.hasMediaType);
    }
    // A size of the same layout it takes.
    DShow::MediaType smaller = VideoType(DShow::VideoFormat::NV12, 640, 480, 333333);
    EXPECT_EQ(config->SetFormat(&smaller), S_OK);
    config.Reset();
    TearDownGraph();
}

}  // namespace
}  // namespace DShowTest
