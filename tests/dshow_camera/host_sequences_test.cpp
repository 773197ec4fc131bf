// The call sequences of real capture applications, against the camera in Wine's own filter graph
// with Wine's own Sample Grabber and Null Renderer: a grabber graph rendered on the graph's default
// reference clock, a host that frees its callback right after Stop, two graphs at once, a host whose
// threads are all single-threaded apartments changing the size while running, and a host that
// holds a delivery for a while.
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture_graph.h"
#include "dshow/video_formats.h"

namespace {

constexpr REFERENCE_TIME kInterval = 333333;  // the camera's default 30 frames per second


// camera -> Sample Grabber -> Null Renderer, the graph on its default reference clock (nothing
// calls SetSyncSource): the renderer holds every sample until its start time on that clock, as
// the renderers of Windows do.
class RenderedGraph : public CaptureGraph {
public:
    RenderedGraph() {
        EXPECT_EQ(CoCreateInstance(VcamTest::kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer_)), S_OK);
    }
    ~RenderedGraph() {
        Stop();
        if (renderer_ && Graph()) Graph()->RemoveFilter(renderer_.Get());
    }
    HRESULT ConnectAll() {
        HRESULT hr = Connect();
        if (FAILED(hr)) return hr;
        hr = Graph()->AddFilter(renderer_.Get(), L"renderer");
        if (FAILED(hr)) return hr;
        return Graph()->ConnectDirect(VcamTest::FirstPinOf(GrabberFilter(), PINDIR_OUTPUT).Get(),
                                      VcamTest::FirstPinOf(renderer_.Get(), PINDIR_INPUT).Get(), nullptr);
    }

private:
    ComPtr<IBaseFilter> renderer_;
};

// Samples that arrive in `milliseconds` of running, counted by the recorder.
size_t SamplesIn(VcamTest::SampleRecorder& recorder, DWORD milliseconds) {
    const size_t before = recorder.Count();
    Sleep(milliseconds);
    return recorder.Count() - before;
}

class HostSequenceTest : public ::testing::Test {
protected:
    VcamTest::ComApartment com;
};

// How capture programs and OpenCV-style backends build their graph. With absolute clock times on
// the samples the renderer waited for a time that never came: 0 frames in 3 s.
TEST_F(HostSequenceTest, AGrabberGraphRenderedOnTheDefaultClockGetsFramesAtTheRate) {
    RenderedGraph graph;
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_GE(graph.recorder.WaitFor(2, 5000).size(), 2u) << "no frame reached the renderer";
    const size_t frames = SamplesIn(graph.recorder, 3000);
    EXPECT_NEAR(double(frames), 90.0, 15.0) << "frames in 3 s at 30 per second";

    // Each sample starts at the stream time it was captured: not ahead of the clock's stream time
    // by more than a frame (the renderer would hold it), and not far behind (it would be late).
    ComPtr<IReferenceClock> clock = graph.Camera()->ReferenceClock();
    ASSERT_NE(clock, nullptr) << "the graph gave the camera its clock";
    const auto samples = graph.recorder.Samples();
    const VcamTest::RecordedSample& last = samples.back();
    const DShow::StreamState now = graph.Camera()->CurrentStreamState();
    ASSERT_TRUE(now.clocked);
    EXPECT_LE(last.start, now.streamTime + kInterval);
    EXPECT_GE(last.start, now.streamTime - 10 * kInterval);
    EXPECT_TRUE(samples.front().discontinuity) << "the first sample after Run";
    EXPECT_EQ(samples.front().mediaStart, 0) << "media times are frame numbers from Run";
}

// ffmpeg's close path: Stop, then free the sink. A call into the callback after Stop returned
// would run in freed memory.
TEST_F(HostSequenceTest, NoCallbackComesAfterStopReturned) {
    RenderedGraph graph;
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    graph.recorder.onSample = [&](IMediaSample*) {
        if (stopped) ++late;
        Sleep(2);  // a callback that takes its time widens the window
    };
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        stopped = false;
        const size_t before = graph.recorder.Count();
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        ASSERT_GE(graph.recorder.WaitFor(before + 2, 5000).size(), before + 2);
        ASSERT_EQ(graph.Stop(), S_OK);
        stopped = true;
        Sleep(cycle % 4 == 0 ? 100 : 10);
    }
    EXPECT_EQ(late.load(), 0) << "callbacks after Stop returned";
}

// Two applications (or one with two previews) on the camera at once: each graph gets its own
// frames at the rate.
TEST_F(HostSequenceTest, TwoGraphsOnTheCameraInOneProcessBothGetFramesAtTheRate) {
    RenderedGraph first, second;
    ASSERT_TRUE(first.Ready());
    ASSERT_TRUE(second.Ready());
    ASSERT_EQ(first.ConnectAll(), S_OK);
    ASSERT_EQ(second.ConnectAll(), S_OK);
    ASSERT_TRUE(SUCCEEDED(first.Run()));
    ASSERT_TRUE(SUCCEEDED(second.Run()));
    ASSERT_GE(first.recorder.WaitFor(2, 5000).size(), 2u);
    ASSERT_GE(second.recorder.WaitFor(2, 5000).size(), 2u);
    const size_t a0 = first.recorder.Count(), b0 = second.recorder.Count();
    Sleep(2000);
    EXPECT_NEAR(double(first.recorder.Count() - a0), 60.0, 12.0);
    EXPECT_NEAR(double(second.recorder.Count() - b0), 60.0, 12.0);
    ASSERT_EQ(first.Stop(), S_OK);
    const size_t afterStop = first.recorder.Count();
    const size_t b1 = second.recorder.Count();
    Sleep(500);
    EXPECT_EQ(first.recorder.Count(), afterStop) << "the stopped graph still gets frames";
    EXPECT_GT(second.recorder.Count(), b1 + 10) << "stopping one graph stopped the other";
}

// A renderer (or a host's callback) that holds one delivery for a while: the camera takes its
// schedule up from there instead of sending every missed frame back to back (75 samples within
// 500 ms, 0.25 ms apart, before).
TEST_F(HostSequenceTest, AfterAHeldDeliveryTheScheduleResumesWithoutABurst) {
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming(3));
    std::atomic<bool> hold{true};
    graph.recorder.onSample = [&](IMediaSample*) {
        if (hold.exchange(false)) Sleep(1500);
    };
    const auto deadline = GetTickCount() + 10000;
    while (hold && GetTickCount() < deadline) Sleep(5);
    ASSERT_FALSE(hold) << "no sample was held";
    // The worker is inside the held delivery: the recorder has counted it and nothing more comes
    // until it returns, 1.5 s later. Count what comes in the 300 ms after that.
    const size_t held = graph.recorder.Count();
    ASSERT_GE(graph.recorder.WaitFor(held + 1, 5000).size(), held + 1);
    const size_t burst = SamplesIn(graph.recorder, 300);
    EXPECT_LE(burst, 12u) << "frames in 300 ms after the hold (9 at the rate)";
    const auto samples = graph.recorder.Samples();
    // The frames left out show as a gap in the frame numbers, and the sample after it says so.
    const VcamTest::RecordedSample& before = samples[held - 1];
    const VcamTest::RecordedSample& after = samples[held];
    EXPECT_GT(after.mediaStart, before.mediaStart + 30);
    EXPECT_TRUE(after.discontinuity);
    graph.Stop();
}

// The settings file the camera reads beside its module (the test program, here): it adds a second
// size to the offered formats.
class SettingsFile {
public:
    explicit SettingsFile(const char* text) : path_(ProgramDirectory() + L"VostrelanVirtualCamera.txt") {
        std::ofstream(path_.c_str(), std::ios::binary) << text;
    }
    ~SettingsFile() { DeleteFileW(path_.c_str()); }

private:
    static std::wstring ProgramDirectory() {
        wchar_t path[MAX_PATH];
        std::wstring p(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
        return p.substr(0, p.rfind(L'\\') + 1);
    }
    std::wstring path_;
};

// A host whose threads are all single-threaded apartments (a UI application's): the size change
// renegotiates on the camera's worker, which creates an allocator there. With no multithreaded
// apartment for the worker to fall into, no sample followed the change. (The graph runs without a
// clock: Wine's system clock has a thread of its own in the multithreaded apartment.)
TEST(StaHostTest, ResizingWhileRunningKeepsTheFramesComing) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "the test thread must be the only apartment";
    {
        SettingsFile settings("640-480-333333");
        CaptureGraph graph;
        ComPtr<IMediaFilter> graphFilter;
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.Graph()->QueryInterface(IID_PPV_ARGS(&graphFilter)), S_OK);
        ASSERT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
        // Deliveries come on the camera's worker: it must be in the multithreaded apartment by its
        // own initialisation, not by falling into one that some other thread happens to keep.
        std::atomic<HRESULT> apartmentResult{E_FAIL};
        std::atomic<int> apartment{-1}, qualifier{-1};
        graph.recorder.onSample = [&](IMediaSample*) {
            APTTYPE type;
            APTTYPEQUALIFIER how;
            apartmentResult = CoGetApartmentType(&type, &how);
            apartment = int(type);
            qualifier = int(how);
        };
        ASSERT_TRUE(graph.StartStreaming(3));
        EXPECT_EQ(apartmentResult.load(), S_OK);
        EXPECT_EQ(apartment.load(), int(APTTYPE_MTA));
        EXPECT_EQ(qualifier.load(), int(APTTYPEQUALIFIER_NONE)) << "the worker never initialised COM";
        // The settings file's size is the camera's first format; the host asks for the other one.
        ASSERT_EQ(graph.recorder.Samples().back().length, 640 * 480 * 3 / 2);
        ASSERT_EQ(graph.SetCapability(MEDIASUBTYPE_NV12, 1920, 1080), S_OK);
        const DWORD until = GetTickCount() + 5000;
        size_t resized = 0;
        while (resized == 0 && GetTickCount() < until) {
            Sleep(50);
            for (const VcamTest::RecordedSample& s : graph.recorder.Samples())
                if (s.length == 1920 * 1080 * 3 / 2) ++resized;
        }
        EXPECT_GT(resized, 0u) << "no sample of the new size arrived";
        graph.Stop();
    }
    CoUninitialize();
}

}  // namespace
