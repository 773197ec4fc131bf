// Stress through the real DLL under Wine: state and connection cycles while the camera streams,
// create-and-release loops, and the last reference released from inside the downstream Receive.
// Every loop is bounded in time, and the process's handle count and private bytes after the loop
// must stay within a small bound of their value after the first cycles.
//   VCAM_STRESS_CYCLES  cycles of each loop (default: a count that keeps each test well under a minute)
#include <gtest/gtest.h>

#include "dshow/video_formats.h"
#include "tests/support/camera_graph.h"
#include "tests/support/process_growth.h"

namespace {

using VcamTest::ExpectNoGrowth;
using VcamTest::kWarmUpCycles;

unsigned Cycles(unsigned fallback) { return VcamTest::StressCycles(fallback); }

class StressTest : public testing::Test {
protected:
    VcamTest::ComApartment com_;
    CameraDll dll_;
};

TEST_F(StressTest, StopPauseRunDisconnectReconnectWhileStreaming) {
    ASSERT_TRUE(dll_.Complete());
    CameraGraph graph(dll_);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Connect(), S_OK);
    const unsigned cycles = Cycles(400);
    ProcessFigures warm;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        ASSERT_TRUE(graph.WaitForSamples(1, 5000)) << "no sample after Run";
        switch (cycle % 3) {
            case 0:  // pause and run again while streaming
                ASSERT_TRUE(SUCCEEDED(graph.Pause()));
                ASSERT_TRUE(SUCCEEDED(graph.Run()));
                ASSERT_TRUE(graph.WaitForSamples(1, 5000)) << "no sample after Pause, Run";
                break;
            case 1:  // stop from running
                break;
            default:  // pause, then stop from paused
                ASSERT_TRUE(SUCCEEDED(graph.Pause()));
                break;
        }
        ASSERT_TRUE(SUCCEEDED(graph.Stop()));
        ASSERT_EQ(graph.Disconnect(), S_OK);
        ASSERT_EQ(graph.Connect(), S_OK);
        if (cycle + 1 == kWarmUpCycles) warm = MeasureProcess();
    }
    EXPECT_EQ(graph.Sink().WrongSamples(), 0);
    if (cycles > kWarmUpCycles) ExpectNoGrowth(warm, MeasureProcess(), cycles);
}

TEST_F(StressTest, CreateAndReleaseTheCamera) {
    ASSERT_TRUE(dll_.Complete());
    const unsigned cycles = Cycles(1000);
    ProcessFigures warm;
    const unsigned threadsBefore = ThreadCount();
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        ComPtr<IBaseFilter> camera = CreateCamera(dll_);
        ASSERT_NE(camera, nullptr) << "cycle " << cycle;
        if (cycle % 4 == 0) {
            ASSERT_NE(VcamTest::FirstPinOf(camera.Get(), PINDIR_OUTPUT), nullptr);  // a pin reference that outlives nothing
        }
        camera.Reset();
        if (cycle + 1 == kWarmUpCycles) warm = MeasureProcess();
    }
    EXPECT_TRUE(WaitForThreadCount(threadsBefore, 10000)) << "a camera's worker outlived its last reference";
    if (cycles > kWarmUpCycles) ExpectNoGrowth(warm, MeasureProcess(), cycles);
}

// The downstream filter drops the last reference to the camera from inside Receive, on the
// camera's own delivery thread: the camera must go away without deadlocking on its own worker.
TEST_F(StressTest, LastReferenceReleasedInsideReceive) {
    ASSERT_TRUE(dll_.Complete());
    const unsigned cycles = Cycles(500) / 5;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        RecordingSink* sink = new RecordingSink;
        const unsigned threadsBefore = ThreadCount();
        HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            ComPtr<IBaseFilter> camera = CreateCamera(dll_);
            ASSERT_NE(camera, nullptr);
            ComPtr<IPin> output = VcamTest::FirstPinOf(camera.Get(), PINDIR_OUTPUT);
            ASSERT_NE(output, nullptr);
            ASSERT_EQ(output->Connect(sink->InputPin(), nullptr), S_OK);
            // A connected pin holds its peer's filter: the sink lets go of the camera's pin so that
            // the reference released inside Receive is the camera's last.
            sink->InputPin()->Disconnect();
            output.Reset();
            IBaseFilter* last = camera.Detach();
            sink->onReceive = [&last, released](IMediaSample*) {
                void* taken = InterlockedExchangePointer(reinterpret_cast<void**>(&last), nullptr);
                if (taken != nullptr) {
                    static_cast<IBaseFilter*>(taken)->Release();
                    SetEvent(released);
                }
            };
            sink->Pause();
            sink->Run(0);
            ASSERT_TRUE(SUCCEEDED(last->Pause()));
            ASSERT_TRUE(SUCCEEDED(last->Run(0)));
            ASSERT_EQ(WaitForSingleObject(released, 10000), WAIT_OBJECT_0) << "no sample reached Receive";
        }
        // The camera is gone once its worker has ended; a worker deadlocked on itself would stay.
        EXPECT_TRUE(WaitForThreadCount(threadsBefore, 10000))
            << "the camera's worker did not end after its last Release in Receive";
        sink->onReceive = nullptr;
        sink->InputPin()->Disconnect();
        sink->Release();
        CloseHandle(released);
    }
}

// An application switching formats through IAMStreamConfig while the camera delivers: every
// sample must still match the format it is announced with (the sink follows format changes that
// arrive with a sample) and fit its buffer.
TEST_F(StressTest, SetFormatRacingWithDelivery) {
    ASSERT_TRUE(dll_.Complete());
    CameraGraph graph(dll_);
    ASSERT_TRUE(graph.Ready());
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(graph.Output()->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.GetAddressOf())), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    ASSERT_GE(count, 3);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_TRUE(graph.WaitForSamples(1, 5000));

    const unsigned calls = Cycles(400);
    unsigned accepted = 0;
    for (unsigned call = 0; call < calls; ++call) {
        AM_MEDIA_TYPE* caps = nullptr;
        VIDEO_STREAM_CONFIG_CAPS scc;
        ASSERT_EQ(config->GetStreamCaps(static_cast<int>(call % count), &caps, reinterpret_cast<BYTE*>(&scc)), S_OK);
        if (SUCCEEDED(config->SetFormat(caps))) ++accepted;
        DShow::FreeClonedMediaType(caps);
        Sleep(call % 7);  // land at every point of the frame period
    }
    EXPECT_TRUE(graph.WaitForSamples(5, 5000)) << "delivery stopped after the format changes";
    graph.Stop();
    std::printf("%u of %u SetFormat calls while running were accepted; %ld samples\n", accepted, calls,
                graph.Sink().Samples());
    EXPECT_EQ(graph.Sink().WrongSamples(), 0) << "a sample did not match its announced format";
}

}  // namespace
