// The camera, through the real DLL in Wine's filter graph, against producers that break every
// rule of the feed (tests/robustness/hostile_producer.cpp, a process of its own). Whatever
// the producer does, the camera keeps delivering samples of exactly the negotiated image size,
// shows the placeholder where it cannot trust the feed, and the host survives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "tests/support/camera_graph.h"
#include "tests/support/child_process.h"
#include "tests/support/feed_exists.h"
#include "tests/support/mapped_address_space.h"
#include "tests/robustness/hostile_cases.h"

namespace {

// Samples each case must see delivered: about two thirds of a second at the default 30 per second.
constexpr long kSamplesPerCase = 20;
constexpr DWORD kCaseTimeoutMs = 20000;

// What the sink writes over every sample it has seen, so that a buffer the camera delivers again
// without writing it shows: below the luma range, so neither a producer frame nor a picture of the
// camera's own carries it.
constexpr BYTE kLeftoverByte = 3;

// Samples that arrive starting with the torn half frame's luma, or with the sink's leftovers.
struct SampleWatch {
    std::atomic<long> torn{0};
    std::atomic<long> leftovers{0};

    void Install(CameraGraph& graph) {
        graph.Sink().onReceive = [this](IMediaSample* sample) {
            BYTE* data = nullptr;
            const long length = sample->GetActualDataLength();
            if (FAILED(sample->GetPointer(&data)) || length <= 0) return;
            if (data[0] == kTornLuma) ++torn;
            if (data[0] == kLeftoverByte) ++leftovers;
            std::memset(data, kLeftoverByte, size_t(length));
        };
    }
};

// A hostile producer process, killed when the object goes.
class HostileProducer {
public:
    explicit HostileProducer(HostileCase which)
        : eventName_(L"vcam_hostile_ready_" + std::to_wstring(GetCurrentProcessId())),
          ready_(CreateEventW(nullptr, TRUE, FALSE, eventName_.c_str())),
          freeze_(CreateEventW(nullptr, TRUE, FALSE, (eventName_ + kFreezeEventSuffix).c_str())),
          frozen_(CreateEventW(nullptr, TRUE, FALSE, (eventName_ + kFrozenEventSuffix).c_str())) {
        if (process_.Start(VcamTest::BesideThisProgram(L"hostile_producer.exe"),
                           std::wstring(HostileCaseName(which)) + L" " + eventName_)) {
            const HANDLE waits[] = {ready_, process_.Handle()};
            started_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
        }
    }
    ~HostileProducer() {
        Kill();
        for (HANDLE event : {ready_, freeze_, frozen_}) {
            if (event != nullptr) CloseHandle(event);
        }
    }
    bool Started() const { return started_; }
    // The producer's exit code once it has ended by itself; STILL_ACTIVE while it runs.
    DWORD ExitCode() {
        const int code = process_.Wait(0);
        return code == -1 ? DWORD(STILL_ACTIVE) : DWORD(code);
    }
    // "stops_mid_frame": true once the producer sits inside its unfinished frame.
    bool FreezeMidFrame() {
        SetEvent(freeze_);
        return WaitForSingleObject(frozen_, 10000) == WAIT_OBJECT_0;
    }
    void Kill() { process_.Kill(); }

private:
    std::wstring eventName_;
    HANDLE ready_;
    HANDLE freeze_;
    HANDLE frozen_;
    VcamTest::ChildProcess process_;
    bool started_ = false;
};

class HostileProducerTest : public testing::Test {
protected:
    // Connects the camera to the sink and runs the graph.
    static void StartStreaming(CameraGraph& graph) {
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
    }

    // A running producer of valid frames, and the camera streaming its picture, watched.
    static void StreamTheProducersPicture(HostileProducer& producer, CameraGraph& graph, SampleWatch& watch) {
        ASSERT_TRUE(producer.Started());
        watch.Install(graph);
        ASSERT_NO_FATAL_FAILURE(StartStreaming(graph));
        ASSERT_TRUE(graph.WaitForSamples(kSamplesPerCase, kCaseTimeoutMs));
        EXPECT_EQ(graph.Sink().LastFirstByte(), kValidLuma);
    }

    // Streams kSamplesPerCase samples and gives the first byte of the last one. With
    // `defaults`, the camera must have ignored the producer's header and propose its defaults.
    int Stream(CameraGraph& graph, bool defaults = false) {
        EXPECT_TRUE(graph.Ready());
        if (!graph.Ready()) return -1;
        EXPECT_EQ(graph.Connect(), S_OK);
        if (defaults) {
            EXPECT_EQ(graph.Sink().ExpectedBytes(), 1920 * 1080 * 3 / 2) << "NV12 at 1920 x 1080 is proposed";
        }
        EXPECT_TRUE(SUCCEEDED(graph.Run()));
        EXPECT_TRUE(graph.WaitForSamples(kSamplesPerCase, kCaseTimeoutMs)) << "the camera stopped delivering";
        graph.Stop();
        EXPECT_EQ(graph.Sink().WrongSamples(), 0) << "samples of the wrong size were delivered";
        return graph.Sink().LastFirstByte();
    }

    // The first luma byte of the camera's own picture (placeholder or grey), with no producer.
    int PlaceholderLuma() {
        CameraGraph graph(dll_);
        return Stream(graph, true);
    }

    VcamTest::ComApartment com_;
    CameraDll dll_;
};

TEST_F(HostileProducerTest, ValidProducerFramesReachTheSink) {
    ASSERT_TRUE(dll_.Complete());
    ASSERT_NE(PlaceholderLuma(), kValidLuma) << "the placeholder must differ from the producer's picture";
    HostileProducer producer(HostileCase::Valid);
    ASSERT_TRUE(producer.Started());
    CameraGraph graph(dll_);
    EXPECT_EQ(Stream(graph), kValidLuma);
    EXPECT_EQ(graph.Sink().ExpectedBytes(), 640 * 480 * 3 / 2) << "the producer's size is proposed";
}

// Feeds that can never be trusted: the camera shows its own picture all along.
TEST_F(HostileProducerTest, UntrustworthyFeedsShowThePlaceholder) {
    ASSERT_TRUE(dll_.Complete());
    const int placeholder = PlaceholderLuma();
    for (HostileCase which : {HostileCase::SlotsBeyondMapping, HostileCase::SizeBeyondMapping,
                              HostileCase::NegativeSize, HostileCase::ZeroSize, HostileCase::HugeSize,
                              HostileCase::HeaderTooSmall, HostileCase::IntervalTiny, HostileCase::FileBacked}) {
        SCOPED_TRACE(testing::Message() << "case " << HostileCaseLabel(which));
        HostileProducer producer(which);
        ASSERT_TRUE(producer.Started());
        CameraGraph graph(dll_);
        EXPECT_EQ(Stream(graph, true), placeholder);
    }
}

// A feed owned by a group of ordinary users could have been created first by anybody: the camera
// does not read it. Only where the system lets the producer give its feed that owner.
TEST_F(HostileProducerTest, FeedOfAForeignOwnerShowsThePlaceholder) {
    ASSERT_TRUE(dll_.Complete());
    const int placeholder = PlaceholderLuma();
    HostileProducer producer(HostileCase::ForeignOwner);
    if (!producer.Started() && producer.ExitCode() == kOwnerRefusedExitCode) {
        GTEST_SKIP() << "this system does not let a process give its feed another owner";
    }
    ASSERT_TRUE(producer.Started());
    CameraGraph graph(dll_);
    EXPECT_EQ(Stream(graph, true), placeholder);
}

// A mapping far larger than the frames its header describes: the camera maps only what the header
// needs, so the host's address space (a 32-bit host has 2 GB) stays its own.
TEST_F(HostileProducerTest, HugeSectionTakesOnlyTheSpanOfItsFrames) {
    ASSERT_TRUE(dll_.Complete());
    HostileProducer producer(HostileCase::HugeSection);
    ASSERT_TRUE(producer.Started());
    CameraGraph graph(dll_);
    const int64_t before = int64_t(VcamTest::MappedAddressSpace());
    ASSERT_NO_FATAL_FAILURE(StartStreaming(graph));
    ASSERT_TRUE(graph.WaitForSamples(kSamplesPerCase, kCaseTimeoutMs));
    const int64_t streaming = int64_t(VcamTest::MappedAddressSpace());
    graph.Stop();
    EXPECT_EQ(graph.Sink().LastFirstByte(), kValidLuma) << "the producer's 2 x 2 frames are shown";
    EXPECT_EQ(graph.Sink().ExpectedBytes(), 2 * 2 * 3 / 2);
    EXPECT_LT(streaming - before, int64_t{16} << 20) << "address space the camera took while streaming";
}

// Once the producer of a feed that never gave a frame is gone, its feed goes too: the camera
// does not hold on to it, so the next producer can create a feed of its own size.
TEST_F(HostileProducerTest, UntrustworthyFeedsVanishWithTheirProducer) {
    ASSERT_TRUE(dll_.Complete());
    for (HostileCase which : {HostileCase::HeaderTooSmall, HostileCase::SizeBeyondMapping}) {
        SCOPED_TRACE(testing::Message() << "case " << HostileCaseLabel(which));
        HostileProducer producer(which);
        ASSERT_TRUE(producer.Started());
        CameraGraph graph(dll_);
        ASSERT_NO_FATAL_FAILURE(StartStreaming(graph));
        ASSERT_TRUE(graph.WaitForSamples(5, kCaseTimeoutMs));
        producer.Kill();
        bool gone = false;
        for (int frame = 0; frame < 10 && !gone; ++frame) {
            graph.WaitForSamples(1, kCaseTimeoutMs);
            gone = !VcamTest::FeedExists();
        }
        graph.Stop();
        EXPECT_TRUE(gone) << "the camera keeps the dead producer's feed alive";
    }
}

// Feeds that are sometimes fine: any picture will do, as long as every sample is whole.
TEST_F(HostileProducerTest, ErraticProducersNeverBreakDelivery) {
    ASSERT_TRUE(dll_.Complete());
    for (HostileCase which : {HostileCase::IntervalZero, HostileCase::IntervalNegative, HostileCase::StateFlipping,
                              HostileCase::CounterJumping, HostileCase::ResizeStorm, HostileCase::OffsetStorm}) {
        SCOPED_TRACE(testing::Message() << "case " << HostileCaseLabel(which));
        HostileProducer producer(which);
        ASSERT_TRUE(producer.Started());
        CameraGraph graph(dll_);
        Stream(graph);
    }
}

// Four cameras in one process, each in a graph of its own, all following the one producer.
TEST_F(HostileProducerTest, FourConsumersShareOneProducer) {
    ASSERT_TRUE(dll_.Complete());
    HostileProducer producer(HostileCase::Valid);
    ASSERT_TRUE(producer.Started());
    std::unique_ptr<CameraGraph> graphs[4];
    for (auto& graph : graphs) {
        graph = std::make_unique<CameraGraph>(dll_);
        ASSERT_TRUE(graph->Ready());
        ASSERT_EQ(graph->Connect(), S_OK);
    }
    for (auto& graph : graphs) ASSERT_TRUE(SUCCEEDED(graph->Run()));
    for (auto& graph : graphs) EXPECT_TRUE(graph->WaitForSamples(kSamplesPerCase, kCaseTimeoutMs));
    for (auto& graph : graphs) {
        graph->Stop();
        EXPECT_EQ(graph->Sink().WrongSamples(), 0);
        EXPECT_EQ(graph->Sink().LastFirstByte(), kValidLuma);
    }
}

// Four capture hosts, each a process of its own with the camera in its graph, all following the one
// producer at the same time (tests/robustness/camera_consumer.cpp; its exit code tells what failed),
// while a fifth host is killed in the middle of its stream.
TEST_F(HostileProducerTest, FourConsumerProcessesShareOneProducer) {
    HostileProducer producer(HostileCase::Valid);
    ASSERT_TRUE(producer.Started());
    const std::wstring arguments = std::to_wstring(4 * kSamplesPerCase) + L" " + std::to_wstring(kValidLuma);
    const std::wstring consumer = VcamTest::BesideThisProgram(L"camera_consumer.exe");
    VcamTest::ChildProcess doomed;
    ASSERT_TRUE(doomed.Start(consumer, L"100000 " + std::to_wstring(kValidLuma)));
    VcamTest::ChildProcess consumers[4];
    for (auto& host : consumers) ASSERT_TRUE(host.Start(consumer, arguments));
    ASSERT_EQ(doomed.Wait(1500), -1) << "the fifth host ended by itself";
    doomed.Kill();
    for (auto& host : consumers) {
        EXPECT_EQ(host.Wait(60000), 0) << "1 no camera, 2 no connection, 3 no run, 4 too few samples, "
                                          "5 samples of the wrong size, 6 not the producer's picture";
    }
}

// A producer that sets the publish signal's events thousands of times a second, with frames at 30
// per second or with no new frame at all: the camera delivers no more samples than its rate (that
// it spends no more processor time than on its timer is frame_clock_test's count), and shows the
// frames there are (without new ones, the last whole one, as for a producer that hangs).
TEST_F(HostileProducerTest, ASignalStormNeverSpeedsTheCameraUp) {
    ASSERT_TRUE(dll_.Complete());
    for (HostileCase which : {HostileCase::SignalStorm, HostileCase::SignalWithoutPublish}) {
        SCOPED_TRACE(testing::Message() << "case " << HostileCaseLabel(which));
        HostileProducer producer(which);
        ASSERT_TRUE(producer.Started());
        CameraGraph graph(dll_);
        constexpr long kCap = 256;
        LARGE_INTEGER arrivals[kCap];
        std::atomic<long> arrived{0};
        graph.Sink().onReceive = [&](IMediaSample*) {
            const long n = arrived.load();
            if (n < kCap) QueryPerformanceCounter(&arrivals[n]);
            arrived.store(n + 1);
        };
        ASSERT_NO_FATAL_FAILURE(StartStreaming(graph));
        EXPECT_TRUE(graph.WaitForSamples(4 * kSamplesPerCase, kCaseTimeoutMs)) << "the camera stopped delivering";
        graph.Stop();
        graph.Sink().onReceive = nullptr;
        EXPECT_EQ(graph.Sink().WrongSamples(), 0);
        EXPECT_EQ(graph.Sink().LastFirstByte(), kValidLuma);
        // From the tenth sample on, so that the graph's start is behind: at most the frames that
        // fit the time at 30 per second, and the two a held-up worker may catch up with.
        const long last = std::min(arrived.load(), kCap) - 1;
        ASSERT_GT(last, 10);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        const double seconds = double(arrivals[last].QuadPart - arrivals[10].QuadPart) / double(frequency.QuadPart);
        EXPECT_LE(double(last - 10), seconds * 1e7 / 333333 + 2) << "samples in " << seconds << " s";
    }
}

TEST_F(HostileProducerTest, ProducerKilledWhileStreaming) {
    ASSERT_TRUE(dll_.Complete());
    const int placeholder = PlaceholderLuma();
    HostileProducer producer(HostileCase::Valid);
    CameraGraph graph(dll_);
    SampleWatch watch;
    ASSERT_NO_FATAL_FAILURE(StreamTheProducersPicture(producer, graph, watch));
    producer.Kill();
    // The feed outlives the producer while the camera holds it; its counter no longer moves, so
    // the camera must notice the staleness and go back to its own picture.
    EXPECT_TRUE(graph.WaitForSamples(3 * kSamplesPerCase, kCaseTimeoutMs)) << "delivery stopped with the producer";
    graph.Stop();
    EXPECT_EQ(graph.Sink().WrongSamples(), 0);
    EXPECT_EQ(graph.Sink().LastFirstByte(), placeholder);
    EXPECT_EQ(watch.leftovers, 0) << "the sample of the failed read went out with the buffer's old contents";
}

// A producer that hangs, then dies, while it writes a frame: the half-written frame was never
// published (the counter never moved), so it must never be shown. While the producer hangs, its
// feed stays and the camera keeps showing the last whole frame; once it is killed, the placeholder.
TEST_F(HostileProducerTest, ProducerKilledInsideAFrameWrite) {
    ASSERT_TRUE(dll_.Complete());
    const int placeholder = PlaceholderLuma();
    HostileProducer producer(HostileCase::StopsMidFrame);
    CameraGraph graph(dll_);
    SampleWatch watch;
    ASSERT_NO_FATAL_FAILURE(StreamTheProducersPicture(producer, graph, watch));

    ASSERT_TRUE(producer.FreezeMidFrame());
    EXPECT_TRUE(graph.WaitForSamples(2 * kSamplesPerCase, kCaseTimeoutMs)) << "delivery stopped with the producer";
    EXPECT_EQ(graph.Sink().LastFirstByte(), kValidLuma) << "the last whole frame stays while the producer hangs";
    producer.Kill();
    EXPECT_TRUE(graph.WaitForSamples(2 * kSamplesPerCase, kCaseTimeoutMs)) << "delivery stopped with the producer";
    graph.Stop();
    EXPECT_EQ(graph.Sink().LastFirstByte(), placeholder);
    EXPECT_EQ(graph.Sink().WrongSamples(), 0);
    EXPECT_EQ(watch.torn, 0) << "an unpublished, half-written frame was shown";
    EXPECT_EQ(watch.leftovers, 0) << "samples of failed reads went out with the buffers' old contents";
}

}  // namespace
