// One thread delivers as fast as the allocator gives buffers while another connects, pauses,
// runs, stops, reformats and disconnects in Wine's filter graph, for a few seconds: no crash, no
// deadlock (every wait is bounded) and no reference left behind.
#include <gtest/gtest.h>

#include <cstdio>

#include "dshow/output_pin.h"
#include "graph_support.h"

namespace DShowTest {
namespace {

// A deterministic choice of the next step.
class Steps {
public:
    unsigned Next(unsigned range) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 16) % range;
    }

private:
    unsigned state_ = 12345;
};

// Ends the process if the test does not finish in time: a deadlock would otherwise hang CTest
// until its own time-out, without saying where.
class Watchdog {
public:
    explicit Watchdog(DWORD milliseconds) : milliseconds_(milliseconds) {
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr);
    }
    ~Watchdog() {
        SetEvent(done_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(done_);
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* dog = static_cast<Watchdog*>(self);
        if (WaitForSingleObject(dog->done_, dog->milliseconds_) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "deadlock: the stress test did not finish in %lu ms\n", dog->milliseconds_);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }
    DWORD milliseconds_;
    HANDLE done_;
    HANDLE thread_;
};

TEST(FrameworkUnderStress, GraphChangesWhileFramesFlow) {
    Watchdog watchdog(60000);
    VcamTest::ComApartment com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    TestSource::destroyed = 0;
    ComPtr<TestSource> source = TestSource::Create();
    source->Pin()->AddMediaType(DShow::VideoFormat::YUY2, 640, 480, 333333);
    VcamTest::SampleRecorder callback;  // outlives the graph and every delivery its grabber makes
    callback.keepBytes = 0;
    callback.hashContents = false;
    {
        Graph graph;
        ASSERT_EQ(graph.created, S_OK);
        ASSERT_EQ(graph.Add(source.Get(), L"Source"), S_OK);
        ComPtr<IBaseFilter> grabber = graph.Add(VcamTest::kSampleGrabberClass, L"Grabber");
        ComPtr<IBaseFilter> renderer = graph.Add(VcamTest::kNullRendererClass, L"Renderer");
        ASSERT_NE(grabber, nullptr);
        ASSERT_NE(renderer, nullptr);
        ComPtr<ISampleGrabber> grabberControl;
        ASSERT_EQ(grabber.As(&grabberControl), S_OK);
        ASSERT_EQ(grabberControl->SetCallback(&callback, 0), S_OK);
        ComPtr<IPin> out = VcamTest::FirstPinOf(source.Get(), PINDIR_OUTPUT);
        ComPtr<IPin> in = VcamTest::FirstPinOf(grabber.Get(), PINDIR_INPUT);
        ASSERT_EQ(graph.builder->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
        ASSERT_EQ(graph.builder->ConnectDirect(VcamTest::FirstPinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                               VcamTest::FirstPinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
                  S_OK);
        graph.mediaFilter->SetSyncSource(nullptr);  // no clock: the renderer takes frames at once
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(out.As(&config), S_OK);
        DShow::MediaType small = VideoType(DShow::VideoFormat::YUY2, 640, 480, 333333);
        DShow::MediaType large = VideoType(DShow::VideoFormat::NV12, 1920, 1080, 333333);

        size_t connects = 0;
        Feeder feeder(source->Pin(), 0, 0);
        // The deliverer changes the format itself now and then, as the camera does for a producer.
        feeder.betweenFrames = [&](size_t frame) {
            if (frame % 97 == 50) source->Pin()->SetCurrentFormat(DShow::VideoFormat::NV12, 1280, 720, 333333);
            if (frame % 97 == 0) source->Pin()->SetCurrentFormat(DShow::VideoFormat::NV12, 1920, 1080, 333333);
        };
        Steps steps;
        const ULONGLONG end = GetTickCount64() + 4000;
        while (GetTickCount64() < end) {
            switch (steps.Next(8)) {
                case 0:
                case 1:
                    if (graph.builder->ConnectDirect(out.Get(), in.Get(), nullptr) == S_OK) ++connects;
                    break;
                case 2: graph.control->Pause(); break;
                case 3: graph.control->Run(); break;
                case 4: graph.control->Stop(); break;
                case 5:  // the graph's way, and the pins' own way even while running
                    graph.control->Stop();
                    graph.builder->Disconnect(out.Get());
                    graph.builder->Disconnect(in.Get());
                    break;
                case 6:
                    out->Disconnect();
                    in->Disconnect();
                    break;
                case 7: config->SetFormat(steps.Next(2) ? &small : &large); break;
            }
            Sleep(steps.Next(20));
        }

        graph.control->Stop();
        graph.builder->Disconnect(out.Get());  // releases a deliverer waiting for a buffer
        graph.builder->Disconnect(in.Get());
        feeder.Stop();
        ASSERT_TRUE(feeder.Join(10000)) << "the deliverer is stuck";
        std::printf("connections %zu, delivered %zu, refused %zu, received %zu\n", connects, feeder.Delivered(),
                    feeder.Refused(), callback.Count());
        EXPECT_GT(connects, 10u);
        EXPECT_GT(feeder.Delivered(), 10u);
        EXPECT_GT(callback.Count(), 0u);
        ASSERT_EQ(graph.builder->RemoveFilter(source.Get()), S_OK);
    }
    // Graph, grabber and renderer are gone; only the test holds the source, and the filter only
    // its pin.
    EXPECT_EQ(RefCountOf(source.Get()), 1u);
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(source->Pin())), 1u);
    EXPECT_EQ(source->Pin()->Allocator(), nullptr);
    source.Reset();
    EXPECT_EQ(TestSource::destroyed, 1);
}

}  // namespace
}  // namespace DShowTest
