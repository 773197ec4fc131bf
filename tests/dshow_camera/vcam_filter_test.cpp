// The camera filter in a real Wine filter graph, without a placeholder picture beside it: its
// construction, grey frames and their times in every layout, following a producer through a real
// feed, the size rules for formats the scaler does not write, and its destruction (never
// paused, and from inside the downstream filter's Receive).
#include "dshow_camera/vcam_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernels/frame_scaler.h"
#include "capture_graph.h"
#include "dshow/video_formats.h"
#include "tests/camera/live_producer.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/feed_exists.h"

namespace {

constexpr REFERENCE_TIME kDefaultInterval = 333333;

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, length);
    return p.substr(0, p.rfind(L'\\') + 1);
}

uint64_t GreyHash(size_t bytes) { return VcamTest::ContentHash(std::vector<uint8_t>(bytes, 127)); }

// Consecutive samples at the pace of the interval: each lasts the interval, carries the next frame
// number, and starts later than the one before (at the stream time it was captured, read from the
// graph's clock, so the starts are an interval apart on average, not exactly).
void ExpectBackToBack(const std::vector<VcamTest::RecordedSample>& samples, size_t from, size_t to, REFERENCE_TIME interval) {
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; ++i) {
        EXPECT_TRUE(samples[i].hasTimes) << i;
        EXPECT_EQ(samples[i].stop - samples[i].start, interval) << i;
        EXPECT_EQ(samples[i].mediaStop, samples[i].mediaStart + 1) << i;
        if (i > from) {
            EXPECT_GT(samples[i].start, samples[i - 1].start) << i;
            EXPECT_GT(samples[i].mediaStart, samples[i - 1].mediaStart) << i;
        }
    }
    if (to >= from + 10) {
        const double mean = double(samples[to - 1].start - samples[from].start) / double(to - 1 - from);
        EXPECT_NEAR(mean, double(interval), 0.15 * double(interval));
    }
}

class VCamFilterTest : public ::testing::Test {
protected:
    VcamTest::ComApartment com;
};

TEST_F(VCamFilterTest, ANewCameraOffersTheCommonSizesInItsFiveLayoutsAndNamesItself) {
    ComPtr<VCamFilter> camera;
    ASSERT_EQ(CreateCamera(camera), S_OK);
    EXPECT_EQ(Base::LiveObjectCount(), 1);
    EXPECT_EQ(camera->AddRef(), 2u);
    EXPECT_EQ(camera->Release(), 1u);

    FILTER_INFO info{};
    ASSERT_EQ(camera->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"VCamFilter");
    EXPECT_EQ(info.pGraph, nullptr);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(VcamTest::FirstPinOf(camera.Get(), PINDIR_OUTPUT).As(&config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The defaults first, as every release offered them, then 640x480 and 1280x720.
    ASSERT_EQ(count, 15);
    const GUID subtypes[] = {MEDIASUBTYPE_NV12, DShow::MEDIASUBTYPE_I420, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24,
                             MEDIASUBTYPE_RGB32};
    const SIZE sizes[] = {{1920, 1080}, {640, 480}, {1280, 720}};
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        EXPECT_EQ(type->subtype, subtypes[i % 5]) << i;
        EXPECT_EQ(video->bmiHeader.biWidth, sizes[i / 5].cx) << i;
        EXPECT_EQ(video->bmiHeader.biHeight, sizes[i / 5].cy) << i;
        EXPECT_EQ(video->AvgTimePerFrame, kDefaultInterval);
        EXPECT_EQ(caps.InputSize.cx, sizes[i / 5].cx) << i;
        EXPECT_EQ(caps.MaxFrameInterval, kDefaultInterval) << i;
        FreeMediaType(type);
    }
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_NV12);
    FreeMediaType(current);
    config.Reset();
    camera.Reset();
    EXPECT_EQ(Base::LiveObjectCount(), 0);
}

TEST_F(VCamFilterTest, ASettingsFileBesideTheModuleAddsItsSizeWhenItDiffersFromTheDefaults) {
    const std::wstring path = ProgramDirectory() + L"VostrelanVirtualCamera.txt";
    const struct {
        const char* text;
        int formats;
        LONG width, height;
    } cases[] = {{"1280-720-333333", 15, 1280, 720},
                 {"1920-1080-333333", 15, 1920, 1080},
                 {"800-600-400000", 20, 800, 600},
                 {"1280-720-166667", 30, 1280, 720},  // 60 fps: the common sizes at 60 too
                 {"16384-16384-333333", 15, 1920, 1080}};  // more than applications take: refused
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, c.text, DWORD(strlen(c.text)), &written, nullptr);
        CloseHandle(file);

        ComPtr<VCamFilter> camera;
        ASSERT_EQ(CreateCamera(camera), S_OK);
        DeleteFileW(path.c_str());
        const OfferedFormats offered = OfferedFormatsOf(camera.Get());
        EXPECT_EQ(offered.capabilities, c.formats);
        EXPECT_EQ(offered.subtype, MEDIASUBTYPE_NV12);
        EXPECT_EQ(offered.width, c.width);
        EXPECT_EQ(offered.height, c.height);
    }
}

// Grey at the pin's size in each layout, each sample starting where the one before it stopped.
TEST_F(VCamFilterTest, WithoutProducerOrPictureEverySampleIsGreyAndBackToBack) {
    const struct {
        const char* name;
        GUID subtype;
        long bytes;
    } layouts[] = {{"NV12", MEDIASUBTYPE_NV12, 3110400},
                   {"I420", DShow::MEDIASUBTYPE_I420, 3110400},
                   {"YUY2", MEDIASUBTYPE_YUY2, 4147200},
                   {"RGB24", MEDIASUBTYPE_RGB24, 6220800},
                   {"RGB32", MEDIASUBTYPE_RGB32, 8294400}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CaptureGraph graph;
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.SetCapability(layout.subtype, 1920, 1080), S_OK);
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        const auto samples = graph.recorder.WaitFor(5);
        graph.Stop();
        ASSERT_GE(samples.size(), 5u);
        for (const VcamTest::RecordedSample& s : samples) {
            EXPECT_EQ(s.length, layout.bytes);
            EXPECT_EQ(s.hash, GreyHash(size_t(layout.bytes)));
            EXPECT_FALSE(s.hasMediaType);
        }
        ExpectBackToBack(samples, 0, samples.size(), kDefaultInterval);
    }
}

size_t FirstWithHash(const std::vector<VcamTest::RecordedSample>& samples, uint64_t hash, size_t from = 0) {
    for (size_t i = from; i < samples.size(); ++i)
        if (samples[i].hash == hash) return i;
    return samples.size();
}

// Waits (up to 20 s) for the first sample that carries this content; its index, or the number of
// samples when none came.
size_t WaitForContent(VcamTest::SampleRecorder& recorder, uint64_t hash) {
    const DWORD until = GetTickCount() + 20000;
    for (;;) {
        const auto samples = recorder.Samples();
        const size_t first = FirstWithHash(samples, hash);
        if (first < samples.size() || GetTickCount() > until) return first;
        Sleep(10);
    }
}

// From now on, grey returns within `within` samples and stays, at the pin's pace; checked over
// `count` samples, after which the graph is stopped.
void ExpectGreyReturnsWithin(CaptureGraph& graph, size_t within, size_t count) {
    const size_t from = graph.recorder.Count();
    const auto samples = graph.recorder.WaitFor(from + count);
    graph.Stop();
    ASSERT_GE(samples.size(), from + count);
    const size_t grey = FirstWithHash(samples, GreyHash(3110400), from);
    ASSERT_LE(grey, from + within) << "grey did not return";
    for (size_t i = grey; i < samples.size(); ++i) EXPECT_EQ(samples[i].hash, GreyHash(3110400)) << i;
    ExpectBackToBack(samples, grey + 1, samples.size(), kDefaultInterval);
}

// A producer feed at this size and pace, its slots filled, publishing slot (counter % 3).
std::unique_ptr<ProducerFeed> RunningProducer(int32_t width, int32_t height, REFERENCE_TIME interval, uint32_t counter) {
    auto producer = std::make_unique<ProducerFeed>(
        VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2), width, height,
        interval);
    if (!producer->Valid()) return nullptr;
    producer->FillAllSlots();
    producer->SetCounter(counter);
    producer->SetState(VCAM_STATE_RUNNING);
    return producer;
}

// A producer that starts after the camera, at another size and pace: its frames are scaled to the
// pin's size at the pin's frame interval; when it closes the feed, grey returns.
TEST_F(VCamFilterTest, FollowsAProducerThatStartsLaterAndFallsBackWhenItCloses) {
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming());

    constexpr REFERENCE_TIME kProducerInterval = 400000;
    const auto running = RunningProducer(1280, 720, kProducerInterval, 1);
    ASSERT_TRUE(running);
    ProducerFeed& producer = *running;
    const uint64_t frameHash = VcamTest::ContentHash(Scaled(producer, 1, 1920, 1080, ScaleMode::Nv12));

    // Wait for the first producer frame, then for five more samples.
    const size_t first = WaitForContent(graph.recorder, frameHash);
    ASSERT_LT(first, graph.recorder.Count()) << "no sample carried the producer's frame";
    std::vector<VcamTest::RecordedSample> samples;
    // Keep the producer fresh so that the staleness rule does not cut in.
    for (int i = 0; i < 6; ++i) {
        producer.SetCounter(producer.Counter() + 3);  // the same slot, a new counter
        graph.recorder.WaitFor(first + 2 + i);
    }
    samples = graph.recorder.Samples();
    ASSERT_GE(samples.size(), first + 6);
    for (size_t i = first; i < first + 6; ++i) {
        EXPECT_EQ(samples[i].length, 3110400);
        EXPECT_EQ(samples[i].hash, frameHash) << i;
    }
    ExpectBackToBack(samples, first, first + 6, kDefaultInterval);

    producer.SetState(VCAM_STATE_CLOSED);
    ExpectGreyReturnsWithin(graph, 2, 6);  // at the next frame
}

// A producer that closes the feed and then lets go of it: the feed must vanish with it.
// A camera holding on to a closed feed would hand that same feed to the next producer, which
// cannot grow it: a producer coming back at a larger size would be locked out while the camera
// runs. Here the camera sees the closed feed for several frames (and the producer running in it
// again in between), then the producer lets go and a larger one starts.
TEST_F(VCamFilterTest, AClosedFeedVanishesWithItsProducerAndALargerOneCanStart) {
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming());
    auto producer = RunningProducer(320, 240, kDefaultInterval, 1);
    ASSERT_TRUE(producer);
    const uint64_t small = VcamTest::ContentHash(Scaled(*producer, 1, 1920, 1080, ScaleMode::Nv12));
    const size_t first = WaitForContent(graph.recorder, small);
    ASSERT_LT(first, graph.recorder.Count()) << "no sample carried the producer's frame";
    // Closed, then running again in the same feed: it is looked at every frame, so it is followed.
    producer->SetState(VCAM_STATE_CLOSED);
    graph.recorder.WaitFor(graph.recorder.Count() + 6);
    const size_t reopened = graph.recorder.Count();
    producer->SetState(VCAM_STATE_RUNNING);
    ASSERT_LT(FirstWithHash(graph.recorder.WaitFor(reopened + 4), small, reopened), reopened + 4)
        << "the producer running again in its closed feed is not shown";
    producer->SetState(VCAM_STATE_CLOSED);
    graph.recorder.WaitFor(graph.recorder.Count() + 6);
    producer.reset();

    bool gone = false;
    for (int frame = 0; frame < 10 && !gone; ++frame) {
        graph.recorder.WaitFor(graph.recorder.Count() + 1);
        gone = !VcamTest::FeedExists();
    }
    ASSERT_TRUE(gone) << "the camera keeps a closed feed alive";

    const auto larger = RunningProducer(1280, 720, kDefaultInterval, 2);  // a feed of its own
    ASSERT_TRUE(larger);
    const uint64_t large = VcamTest::ContentHash(Scaled(*larger, 2, 1920, 1080, ScaleMode::Nv12));
    const size_t shown = WaitForContent(graph.recorder, large);
    EXPECT_LT(shown, graph.recorder.Count()) << "the larger producer is not shown";
    graph.Stop();
}

// A producer that stops publishing without closing the feed: its last frame stays on screen,
// through the reads that find the counter stale and the fresh readers after them, with no gap in
// the sample times. Once its feed is gone, grey returns.
TEST_F(VCamFilterTest, AProducerThatStopsPublishingKeepsItsLastFrameUntilItsFeedIsGone) {
    CaptureGraph graph;
    ASSERT_TRUE(graph.StartStreaming());
    constexpr REFERENCE_TIME kProducerInterval = 400000;
    auto producer = RunningProducer(640, 480, kProducerInterval, 7);  // slot 1, never changed again
    ASSERT_TRUE(producer);
    const uint64_t frozen = VcamTest::ContentHash(Scaled(*producer, 1, 1920, 1080, ScaleMode::Nv12));

    const size_t first = WaitForContent(graph.recorder, frozen);
    ASSERT_LT(first, graph.recorder.Count()) << "no sample carried the producer's frame";
    // Three staleness periods: every tenth read fails and a new reader takes over.
    auto samples = graph.recorder.WaitFor(first + 30);
    ASSERT_GE(samples.size(), first + 30);
    for (size_t i = first; i < first + 30; ++i) EXPECT_EQ(samples[i].hash, frozen) << i;
    ExpectBackToBack(samples, first, first + 30, kDefaultInterval);

    producer.reset();  // the producer lets go; the camera's reader keeps the feed until its next failed read
    ExpectGreyReturnsWithin(graph, 13, 20);
}

// The pin's frame interval is the pace, whatever the producer publishes at: each sample takes the
// producer's newest frame, so a faster producer's frames are left out between samples, never
// sent on at its own rate.
TEST_F(VCamFilterTest, DeliversAtTheRateTheApplicationChoseTakingTheProducersNewestFrames) {
    const struct {
        const char* name;
        REFERENCE_TIME chosen, producer;
        int fewestSteps, mostSteps;  // the producer frames from one sample to the next (median)
    } cases[] = {
        {"15 fps from a 30 fps producer", 666666, 333333, 2, 2},
        {"30 fps from a 60 fps producer", 333333, 166666, 2, 2},
        {"30 fps from a 1000 fps producer", 333333, 10000, 10, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureGraph graph;
        ASSERT_TRUE(graph.Ready());
        AM_MEDIA_TYPE* type = PinCapability(graph.StreamConfig(), MEDIASUBTYPE_NV12, 1920, 1080, c.chosen);
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(graph.StreamConfig()->SetFormat(type), S_OK);
        FreeMediaType(type);
        LiveProducer producer(320, 240, c.producer);
        ASSERT_TRUE(producer.Valid());
        ASSERT_TRUE(graph.StartStreaming(1));
        // Two seconds once the producer's frames come.
        const DWORD until = GetTickCount() + 10000;
        size_t first = 0;
        std::vector<VcamTest::RecordedSample> samples;
        do {
            Sleep(50);
            samples = graph.recorder.Samples();
            first = 0;
            while (first < samples.size() && samples[first].hash == GreyHash(3110400)) ++first;
        } while (first == samples.size() && GetTickCount() < until);
        ASSERT_LT(first, samples.size()) << "no sample carried the producer's frames";
        const size_t wanted = first + size_t(20000000 / c.chosen);
        samples = graph.recorder.WaitFor(wanted + 1);
        graph.Stop();
        ASSERT_GT(samples.size(), wanted);
        samples.resize(wanted + 1);
        std::vector<uint8_t> firstBytes;
        for (size_t i = first; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].stop - samples[i].start, c.chosen) << i;
            if (i > first) {
                const REFERENCE_TIME step = samples[i].start - samples[i - 1].start;
                EXPECT_GT(step, c.chosen / 2) << i;
                EXPECT_LT(step, c.chosen * 3 / 2) << i;
            }
            firstBytes.push_back(samples[i].firstByte);
        }
        const double mean = double(samples.back().start - samples[first].start) / double(samples.size() - 1 - first);
        EXPECT_NEAR(mean, double(c.chosen), 0.05 * double(c.chosen)) << "samples per second: " << 1e7 / mean;
        const int step = LiveProducer::MedianStep(firstBytes);
        EXPECT_GE(step, c.fewestSteps);
        EXPECT_LE(step, c.mostSteps);
    }
}

// Every Run begins the schedule anew: its first sample at once, each later one an interval after
// the one before, numbered from 0. A slow rate shows it: a schedule that ran on from before would
// keep the first sample waiting for up to half a second.
TEST_F(VCamFilterTest, EveryRunBeginsTheScheduleWithAFrameAtOnce) {
    constexpr REFERENCE_TIME kSlow = 5000000;  // 2 fps
    CaptureGraph graph;
    ASSERT_TRUE(graph.Ready());
    AM_MEDIA_TYPE* type = PinCapability(graph.StreamConfig(), MEDIASUBTYPE_NV12, 1920, 1080, kSlow);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(graph.StreamConfig()->SetFormat(type), S_OK);
    FreeMediaType(type);
    ASSERT_EQ(graph.Connect(), S_OK);
    const struct {
        const char* name;
        bool pauseFirst;  // paused (the worker's schedule running) for a while before the Run
    } cases[] = {{"run from stopped", false}, {"run after 700 ms paused", true}, {"run again after a stop", false},
                 {"run again after 700 ms paused", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pauseFirst) {
            ASSERT_EQ(graph.Pause(), S_OK);
            Sleep(700);
        }
        const size_t before = graph.recorder.Count();
        const DWORD ran = GetTickCount();
        ASSERT_EQ(graph.Run(), S_OK);
        const auto samples = graph.recorder.WaitFor(before + 3);
        ASSERT_EQ(graph.Stop(), S_OK);
        ASSERT_GE(samples.size(), before + 3);
        const VcamTest::RecordedSample& first = samples[before];
        EXPECT_LT(first.arrival - ran, 150u) << "the first sample came long after the Run";
        EXPECT_EQ(first.mediaStart, 0);
        EXPECT_TRUE(first.discontinuity);
        for (size_t i = before + 1; i < before + 3; ++i) {
            EXPECT_NEAR(double(samples[i].start - samples[i - 1].start), double(kSlow), 0.05 * double(kSlow)) << i;
            EXPECT_EQ(samples[i].mediaStart, LONGLONG(i - before)) << i;
        }
    }
}

// A producer header that cannot describe frames (frame interval 0) is not followed: the camera
// keeps the pin's pace and shows grey.
TEST_F(VCamFilterTest, AProducerWithAFrameIntervalOfZeroIsNotFollowed) {
    const auto producer = RunningProducer(640, 480, 0, 1);
    ASSERT_TRUE(producer);
    CaptureGraph graph;
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    const auto samples = graph.recorder.WaitFor(6);
    graph.Stop();
    ASSERT_GE(samples.size(), 6u);
    for (const VcamTest::RecordedSample& s : samples) EXPECT_EQ(s.hash, GreyHash(3110400));
    ExpectBackToBack(samples, 0, samples.size(), kDefaultInterval);
}

// Layouts the camera does not render are refused, however an application asks for them; a frame
// interval of 0 on the pin keeps the pace the camera had.
TEST_F(VCamFilterTest, OtherLayoutsAreRefusedAndUnusableIntervalsKeepThePace) {
    CaptureGraph refusing;
    ASSERT_TRUE(refusing.Ready());
    for (DShow::VideoFormat code : {DShow::VideoFormat::YV12, DShow::VideoFormat::UYVY, DShow::VideoFormat::MJPG,
                                    DShow::VideoFormat::H264, DShow::VideoFormat::Y800, DShow::VideoFormat::ARGB32}) {
        SCOPED_TRACE(int(code));
        DShow::MediaType type;
        DShow::BuildVideoMediaType(type, code, 640, 480, kDefaultInterval);
        EXPECT_EQ(refusing.StreamConfig()->SetFormat(&type), VFW_E_INVALIDMEDIATYPE);
        EXPECT_EQ(refusing.CameraPin()->QueryAccept(&type), S_FALSE);
        EXPECT_EQ(refusing.CameraPin()->Connect(refusing.GrabberPin(), &type), VFW_E_TYPE_NOT_ACCEPTED);
    }
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(refusing.StreamConfig()->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_NV12);
    FreeMediaType(current);

    CaptureGraph graph;
    ASSERT_TRUE(graph.Ready());
    DShow::MediaType type;
    DShow::BuildVideoMediaType(type, DShow::VideoFormat::NV12, 1920, 1080, 0);
    ASSERT_EQ(graph.StreamConfig()->SetFormat(&type), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    const auto samples = graph.recorder.WaitFor(4);
    graph.Stop();
    ASSERT_GE(samples.size(), 4u);
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].hash, GreyHash(3110400)) << i;
    ExpectBackToBack(samples, 0, samples.size(), kDefaultInterval);
}

// A camera released before any Pause ends its worker without producing a frame, connected or not.
TEST_F(VCamFilterTest, ReleasingANeverPausedCameraEndsItsWorkerWithoutAFrame) {
    ComPtr<VCamFilter> camera;
    ASSERT_EQ(CreateCamera(camera), S_OK);
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, camera->WorkerThreadId());
    ASSERT_NE(worker, nullptr);
    Sleep(100);
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT) << "the worker waits for the first Pause";
    camera.Reset();
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(Base::LiveObjectCount(), 0);

    // Connected in a graph that never runs: no sample reaches the downstream filter, and the graph's
    // teardown waits for the worker's end.
    CaptureGraph graph;
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Connect(), S_OK);
    Sleep(300);
    EXPECT_EQ(graph.recorder.Count(), 0u);
}

// A downstream filter that drops the last reference to the camera inside Receive: the camera is
// destroyed on its own worker thread, which then ends; nothing deadlocks.
TEST_F(VCamFilterTest, ReleasingTheLastReferenceInsideReceiveEndsTheCameraOnItsWorker) {
    ComPtr<VCamFilter> camera;
    ASSERT_EQ(CreateCamera(camera), S_OK);
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, camera->WorkerThreadId());
    ASSERT_NE(worker, nullptr);

    // Connected directly, without a graph: the test holds the camera's only reference.
    DirectGrabber downstream(camera.Get(), false);
    ASSERT_TRUE(downstream.Connected());
    VCamFilter* last = camera.Detach();
    DWORD releasedOn = 0;
    LONG livingInsideReceive = -1;
    downstream.recorder.onSample = [&](IMediaSample*) {
        if (!last) return;
        releasedOn = GetCurrentThreadId();
        last->Release();
        last = nullptr;
        livingInsideReceive = Base::LiveObjectCount();
    };
    const DWORD workerId = last->WorkerThreadId();
    ASSERT_EQ(last->Run(0), S_OK);

    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the worker did not end";
    EXPECT_EQ(releasedOn, workerId);
    EXPECT_EQ(livingInsideReceive, 1) << "the camera must outlive the delivery that is running";
    EXPECT_EQ(Base::LiveObjectCount(), 0);
    CloseHandle(worker);
}

// A downstream filter that keeps every sample it receives: once the allocator's buffers are all
// held, the worker waits in GetBuffer. Releasing the camera then still returns promptly.
TEST_F(VCamFilterTest, ReleasingACameraWhoseWorkerWaitsForABufferDoesNotHang) {
    ComPtr<VCamFilter> camera;
    ASSERT_EQ(CreateCamera(camera), S_OK);
    HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, camera->WorkerThreadId());
    ASSERT_NE(worker, nullptr);

    std::vector<ComPtr<IMediaSample>> kept;
    std::mutex keptLock;
    DirectGrabber downstream(camera.Get(), false);
    ASSERT_TRUE(downstream.Connected());
    VcamTest::SampleRecorder& recorder = downstream.recorder;
    recorder.onSample = [&](IMediaSample* sample) {
        std::lock_guard<std::mutex> guard(keptLock);
        kept.emplace_back(sample);
    };
    ASSERT_EQ(camera->Run(0), S_OK);

    // Once every buffer of the allocator is held downstream, no further sample arrives.
    ASSERT_GE(recorder.WaitFor(2).size(), 2u);
    Sleep(300);
    const size_t held = recorder.Count();
    Sleep(300);
    EXPECT_EQ(recorder.Count(), held) << "the worker got a buffer that the downstream filter holds";

    // Release on another thread, so that a hang fails the test instead of stopping it.
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread releaser([&] {
        camera.Reset();
        SetEvent(released);
    });
    const bool returned = WaitForSingleObject(released, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(returned) << "releasing the camera hung";
    if (!returned) {
        // Let the downstream filter give the buffers back so that the release can end.
        std::lock_guard<std::mutex> guard(keptLock);
        kept.clear();
    }
    releaser.join();
    CloseHandle(released);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Base::LiveObjectCount(), 0);
    CloseHandle(worker);
    kept.clear();
}

}  // namespace
