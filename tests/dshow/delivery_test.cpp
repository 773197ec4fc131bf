// Sample delivery and the run-time format change, against a recording downstream pin in front of
// Wine's memory allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dshow/output_pin.h"
#include "test_support.h"

namespace DShowTest {
namespace {

using DShow::VideoFormat;
using Strings = std::vector<std::string>;

class DeliveryTest : public SourceTest {
protected:
    // Free buffers left in the downstream allocator, taken without waiting and given back.
    int FreeBuffers() {
        std::vector<ComPtr<IMediaSample>> taken;
        for (;;) {
            ComPtr<IMediaSample> sample;
            if (downstream_->allocator->platform()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) break;
            taken.push_back(sample);
        }
        return int(taken.size());
    }

};

TEST_F(DeliveryTest, NothingIsAcquiredWithoutACommittedAllocator) {
    DShow::DeliveryBuffer buffer;
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));  // unconnected: no allocator touched
    EXPECT_EQ(log_.Take(), Strings{});

    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    log_.Take();
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));  // connected, stopped
    // A live source captures nothing while paused either.
    ASSERT_EQ(source_->Pause(), S_OK);
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(log_.Take(), Strings{"Allocator.Commit"});
    EXPECT_EQ(buffer.data, nullptr);

    ASSERT_EQ(source_->Run(0), S_OK);
    EXPECT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 3110400);
    EXPECT_EQ(buffer.format, (DShow::PinFormat{VideoFormat::NV12, 1920, 1080, 333333}));
}

TEST_F(DeliveryTest, DeliveredSampleCarriesTheFrameAndItsTimes) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    std::memset(buffer.data, 0x5A, size_t(buffer.capacity));
    pin_->DeliverSample({1000, 1000 + 333333, 7, 8, true});
    EXPECT_EQ(log_.Take(), (Strings{"Allocator.GetBuffer", "Receive"}));

    ASSERT_EQ(downstream_->received.size(), 1u);
    const VcamTest::RecordedSample& got = downstream_->received[0];
    EXPECT_EQ(got.length, 3110400);
    EXPECT_TRUE(got.discontinuity);
    EXPECT_FALSE(got.preroll);
    EXPECT_FALSE(got.hasMediaType);
    EXPECT_EQ(got.timeResult, S_OK);
    EXPECT_EQ(got.start, 1000);
    EXPECT_EQ(got.stop, 1000 + 333333);
    EXPECT_EQ(got.mediaTimeResult, S_OK);  // frame numbers
    EXPECT_EQ(got.mediaStart, 7);
    EXPECT_EQ(got.mediaStop, 8);
    EXPECT_EQ(got.firstByte, 0x5A);
    EXPECT_EQ(FreeBuffers(), 4);  // the pin holds no sample afterwards

    // Without media times none are set, and no discontinuity unless asked for.
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample({2000, 3000});
    ASSERT_EQ(downstream_->received.size(), 2u);
    EXPECT_FALSE(downstream_->received[1].discontinuity);
    EXPECT_EQ(downstream_->received[1].mediaTimeResult, VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(pin_->Deliveries().accepted, 2u);
}

TEST_F(DeliveryTest, ASecondAcquisitionReleasesTheFirstSample) {
    downstream_->requirementsResult = S_OK;
    downstream_->requirements = ALLOCATOR_PROPERTIES{2, 0, 1, 0};
    Stream();
    DShow::DeliveryBuffer buffer;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer)) << i;  // never waits
    EXPECT_EQ(FreeBuffers(), 1);
    pin_->DeliverSample({0, 1});
    EXPECT_EQ(FreeBuffers(), 2);
}

TEST_F(DeliveryTest, DeliverWithoutAHeldSamplePassesNothingOn) {
    pin_->DeliverSample({0, 1});  // unconnected
    Stream();
    pin_->DeliverSample({0, 1});  // connected, nothing acquired
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample({0, 1});
    pin_->DeliverSample({1, 2});  // already delivered
    EXPECT_EQ(downstream_->received.size(), 1u);
}

TEST_F(DeliveryTest, RefusedSamplesAreCountedAndTheNextOneIsADiscontinuity) {
    downstream_->receiveResult = E_FAIL;
    Stream();
    auto deliver = [&](int i) {
        DShow::DeliveryBuffer buffer;
        ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer)) << i;
        pin_->DeliverSample({i * 333333, (i + 1) * 333333});
    };
    for (int i = 0; i < 10; ++i) deliver(i);
    EXPECT_EQ(downstream_->received.size(), 10u);
    EXPECT_EQ(FreeBuffers(), 4);
    EXPECT_EQ(pin_->Deliveries().refused, 10u);
    EXPECT_EQ(pin_->Deliveries().accepted, 0u);

    // The downstream filter missed samples: the first one it takes again says so, the next does not.
    downstream_->receiveResult = S_OK;
    deliver(10);
    deliver(11);
    ASSERT_EQ(downstream_->received.size(), 12u);
    EXPECT_TRUE(downstream_->received[10].discontinuity);
    EXPECT_FALSE(downstream_->received[11].discontinuity);
    EXPECT_EQ(pin_->Deliveries().accepted, 2u);
    // S_FALSE (the downstream filter wants no more for now) is a refusal too.
    downstream_->receiveResult = S_FALSE;
    deliver(12);
    EXPECT_EQ(pin_->Deliveries().refused, 11u);
}

TEST_F(DeliveryTest, FormatChangeRenegotiatesAndTheNextSampleAnnouncesIt) {
    Stream();
    ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 1280, 720, 333333));
    EXPECT_EQ(log_.Take(), (Strings{"Allocator.Decommit", "GetAllocator", "GetAllocatorRequirements",
                                    "Allocator.SetProperties(4,1382400,32,0)", "Allocator.Commit",
                                    "NotifyAllocator writable"}));
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::NV12, 1280, 720, 333333}));

    for (int i = 0; i < 2; ++i) {
        DShow::DeliveryBuffer buffer;
        ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
        EXPECT_EQ(buffer.capacity, 1382400);
        EXPECT_EQ(buffer.format, (DShow::PinFormat{VideoFormat::NV12, 1280, 720, 333333}));
        pin_->DeliverSample({i, i + 1});
    }
    ASSERT_EQ(downstream_->received.size(), 2u);
    EXPECT_EQ(downstream_->received[0].length, 1382400);
    EXPECT_TRUE(downstream_->received[0].hasMediaType);
    EXPECT_TRUE(IsEqualGUID(downstream_->received[0].subtype, MEDIASUBTYPE_NV12));
    EXPECT_EQ(downstream_->received[0].width, 1280);
    EXPECT_EQ(downstream_->received[0].height, 720);
    EXPECT_FALSE(downstream_->received[1].hasMediaType);

    // The frame interval alone is a change too.
    log_.Take();
    ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 1280, 720, 400000));
    EXPECT_EQ(log_.Take().size(), 6u);
}

TEST_F(DeliveryTest, UnchangedFormatLeavesTheAllocatorAlone) {
    Stream();
    ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 1920, 1080, 333333));
    EXPECT_EQ(log_.Take(), Strings{});
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample({0, 1});
    EXPECT_FALSE(downstream_->received.at(0).hasMediaType);
}

TEST_F(DeliveryTest, FormatChangeOnAnUnconnectedPinIsProposedAtTheNextConnection) {
    ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::YUY2, 640, 480, 666666));
    EXPECT_EQ(log_.Take(), Strings{});
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::YUY2, 640, 480, 666666}));
    Stream();
    EXPECT_EQ(Describe(downstream_->proposed), "301 640x480 @666666");
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(buffer.capacity, 614400);
    pin_->DeliverSample({0, 1});
    EXPECT_FALSE(downstream_->received.at(0).hasMediaType);  // the flag was never set
}

TEST_F(DeliveryTest, RefusedRenegotiationStopsBuffersUntilALaterOneSucceeds) {
    Stream();
    downstream_->allocator->setPropertiesResult = E_FAIL;
    EXPECT_FALSE(pin_->SetCurrentFormat(VideoFormat::NV12, 1280, 720, 333333));
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::NV12, 1280, 720, 333333}));
    DShow::DeliveryBuffer buffer;
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));

    downstream_->allocator->setPropertiesResult = S_OK;
    ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 640, 360, 333333));
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(buffer.capacity, 345600);
    pin_->DeliverSample({0, 1});
    // The announcement survived the failed negotiation.
    ASSERT_EQ(downstream_->received.size(), 1u);
    EXPECT_TRUE(downstream_->received[0].hasMediaType);
    EXPECT_EQ(downstream_->received[0].width, 640);
}

TEST_F(DeliveryTest, ASampleFromAnOlderConnectionIsNotDelivered) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    pin_->DeliverSample({0, 1});  // not connected: nothing happens
    ASSERT_EQ(source_->Stop(), S_OK);
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);  // the same allocator again
    ASSERT_EQ(source_->Run(0), S_OK);
    pin_->DeliverSample({0, 1});  // the sample still held belongs to the old connection
    EXPECT_TRUE(downstream_->received.empty());
    EXPECT_EQ(FreeBuffers(), 4);
}

TEST_F(DeliveryTest, ReleasedBufferGoesBackWithoutDelivery) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(FreeBuffers(), 3);
    pin_->ReleaseDeliveryBuffer();
    EXPECT_EQ(FreeBuffers(), 4);
    pin_->DeliverSample({0, 1});
    EXPECT_TRUE(downstream_->received.empty());
}

// True when every byte of [data, data + bytes) is committed memory.
bool Committed(const BYTE* data, size_t bytes) {
    const BYTE* end = data + bytes;
    for (const BYTE* at = data; at < end;) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(at, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return false;
        at = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

TEST_F(DeliveryTest, BufferBeingWrittenOutlivesEveryOtherHoldOnItsAllocator) {
    // The pin's own allocator, so that once both pins let go of it only the pin's held sample is
    // left to keep it (and the buffer being written) alive.
    downstream_->getAllocatorResult = VFW_E_NO_ALLOCATOR;
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    ASSERT_EQ(downstream_->Disconnect(), S_OK);
    downstream_->notified.Reset();

    ASSERT_TRUE(Committed(buffer.data, size_t(buffer.capacity)));
    std::memset(buffer.data, 1, size_t(buffer.capacity));
    pin_->ReleaseDeliveryBuffer();
}

// Runs body on a thread of its own; Join waits for it (bounded) and tells whether it ended.
class Thread {
public:
    explicit Thread(std::function<void()> body) : body_(std::move(body)) {
        handle_ = CreateThread(nullptr, 0, &Thread::Run, this, 0, nullptr);
    }
    ~Thread() {
        if (handle_) {
            Join(INFINITE);
            CloseHandle(handle_);
        }
    }
    bool Join(DWORD milliseconds) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI Run(void* self) {
        static_cast<Thread*>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    HANDLE handle_ = nullptr;
};

TEST_F(DeliveryTest, NegotiationWaitsForTheBufferBeingWritten) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    ASSERT_EQ(source_->Stop(), S_OK);
    // The deliverer finishes its frame while the graph reconnects to the same allocator, which
    // takes no new properties while the sample is out.
    Thread deliverer([&] {
        Sleep(200);
        std::memset(buffer.data, 1, size_t(buffer.capacity));
        pin_->DeliverSample({0, 1});
    });
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    EXPECT_TRUE(deliverer.Join(5000));
    EXPECT_TRUE(downstream_->received.empty());
}

TEST_F(DeliveryTest, DisconnectAndDecommitEndAWaitInGetBuffer) {
    downstream_->requirementsResult = S_OK;
    downstream_->requirements = ALLOCATOR_PROPERTIES{1, 0, 1, 0};
    Stream();
    std::vector<ComPtr<IMediaSample>> keep(1);
    ASSERT_EQ(downstream_->allocator->platform()->GetBuffer(&keep[0], nullptr, nullptr, 0), S_OK);  // the only buffer

    for (const char* how : {"DecommitAllocator", "Disconnect"}) {
        SCOPED_TRACE(how);
        struct Waiter {
            DShow::OutputPin* pin;
            HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            bool acquired = true;
            static DWORD WINAPI Run(void* self) {
                auto* w = static_cast<Waiter*>(self);
                SetEvent(w->started);
                DShow::DeliveryBuffer buffer;
                w->acquired = w->pin->AcquireDeliveryBuffer(buffer);
                return 0;
            }
        } waiter{pin_};
        HANDLE thread = CreateThread(nullptr, 0, &Waiter::Run, &waiter, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(waiter.started, INFINITE);
        EXPECT_EQ(WaitForSingleObject(thread, 200), DWORD(WAIT_TIMEOUT));  // blocked in GetBuffer
        if (std::string(how) == "Disconnect") {
            EXPECT_EQ(pin_->Disconnect(), S_OK);
        } else {
            pin_->DecommitAllocator();
        }
        EXPECT_EQ(WaitForSingleObject(thread, 5000), DWORD(WAIT_OBJECT_0));
        EXPECT_FALSE(waiter.acquired);
        CloseHandle(thread);
        CloseHandle(waiter.started);
        if (std::string(how) == "DecommitAllocator") {
            ASSERT_EQ(source_->Stop(), S_OK);
            ASSERT_EQ(source_->Run(0), S_OK);  // pauses first: commits it again
        }
    }
}

// A renderer that attaches a media type to a buffer it hands out (VMR-9 and EVR do on Windows, to
// match their surfaces; Wine's renderers never do, so a recording allocator in front of Wine's
// plays that renderer) asks for that layout from this sample on. The fixture: NV12 at 64 x 32 into
// buffers large enough for a stride of 80, every byte 0xEE when handed out, the second buffer and
// the later ones carrying `proposed`.
class DownstreamTypeTest : public DeliveryTest {
protected:
    static constexpr BYTE kUnwritten = 0xEE;

    void Start(const DShow::MediaType& type) {
        source_ = TestSource::Create(VideoFormat::NV12, 64, 32);
        pin_ = source_->Pin();
        downstream_->allocator = Adopt(new RecordingAllocator(log_));
        downstream_->allocator->bufferSizeAtLeast = 80 * 48;
        proposed.CopyFrom(type);
        downstream_->allocator->onGetBuffer = [this](IMediaSample* sample) {
            BYTE* data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data))) std::memset(data, kUnwritten, size_t(sample->GetSize()));
            if (++handedOut == 2) sample->SetMediaType(&proposed);
        };
        downstream_->onReceive = [this](IMediaSample* sample) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            frames.emplace_back(data, data + sample->GetActualDataLength());
        };
        Stream();
    }
    // Acquires, writes the 48 rows of the frame (32 luma, 16 chroma) at the buffer's pitch, every
    // byte (its place in the packed frame % 251), and delivers; false when nothing was acquired.
    bool DeliverNumberedFrame() {
        DShow::DeliveryBuffer buffer;
        if (!pin_->AcquireDeliveryBuffer(buffer)) return false;
        const LONG pitch = buffer.pitch == 0 ? 64 : buffer.pitch;
        EXPECT_EQ(buffer.capacity, pitch * 48) << "the frame at its pitch, and no more";
        for (LONG row = 0; row < 48 && (row + 1) * pitch <= buffer.capacity; ++row)
            for (LONG column = 0; column < 64; ++column) buffer.data[row * pitch + column] = BYTE((row * 64 + column) % 251);
        pin_->DeliverSample({0, 1});
        return true;
    }

    DShow::MediaType proposed;
    int handedOut = 0;
    std::vector<std::vector<BYTE>> frames;
};

TEST_F(DownstreamTypeTest, AWiderStrideIsHonouredForThatSampleAndTheLaterOnes) {
    Start(VideoType(VideoFormat::NV12, 80, 32, 333333));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DeliverNumberedFrame()) << i;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size(), 64u * 48u);  // before the proposal: the pin's own layout
    for (size_t b = 0; b < 64 * 48; ++b) ASSERT_EQ(frames[0][b], BYTE(b % 251)) << b;
    for (size_t f = 1; f < 3; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(frames[f].size(), 80u * 48u);
        // Row r of the luma (32 rows) and of the chroma plane (16 rows) starts at r * 80, written
        // straight into the sample; the 16 bytes after each row stay as the renderer gave them.
        for (int row = 0; row < 48; ++row)
            for (int column = 0; column < 80; ++column)
                ASSERT_EQ(frames[f][size_t(row * 80 + column)], column < 64 ? BYTE((row * 64 + column) % 251) : kUnwritten)
                    << row << "," << column;
    }
    EXPECT_TRUE(downstream_->received[1].hasMediaType);  // the renderer's own type stays on its sample
    EXPECT_EQ(downstream_->received[1].width, 80);
    EXPECT_FALSE(downstream_->received[2].hasMediaType);
}

TEST_F(DownstreamTypeTest, ALayoutThePinCannotWriteDropsTheFramesUntilTheNextNegotiation) {
    const struct {
        const char* name;
        DShow::MediaType type;
    } cases[] = {
        {"another layout", VideoType(VideoFormat::YUY2, 64, 32, 333333)},
        {"another picture height", VideoType(VideoFormat::NV12, 64, 16, 333333)},
        {"a stride larger than the buffer", VideoType(VideoFormat::NV12, 96, 32, 333333)},
        {"a stride narrower than the picture", VideoType(VideoFormat::NV12, 32, 32, 333333)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        handedOut = 0;
        frames.clear();
        Start(c.type);
        EXPECT_TRUE(DeliverNumberedFrame());
        EXPECT_FALSE(DeliverNumberedFrame());  // the buffer with the proposal: never written
        EXPECT_FALSE(DeliverNumberedFrame());  // nor the later ones
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(FreeBuffers(), 4);
        // A new negotiation starts again from the pin's own layout.
        ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 64, 32, 400000));
        EXPECT_TRUE(DeliverNumberedFrame());
        EXPECT_EQ(frames.size(), 2u);
    }
}

// A live source: nothing leaves while the filter does not run, also a frame acquired before a
// Stop or Pause; the next Run lets frames through again.
TEST_F(DeliveryTest, OnlyARunningFilterDelivers) {
    Stream();
    for (const char* how : {"Stop", "Pause"}) {
        SCOPED_TRACE(how);
        DShow::DeliveryBuffer buffer;
        ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
        ASSERT_EQ(std::string(how) == "Stop" ? source_->Stop() : source_->Pause(), S_OK);
        pin_->DeliverSample({0, 1});
        EXPECT_TRUE(downstream_->received.empty());
        EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));
        EXPECT_EQ(FreeBuffers(), 4);  // the dropped frame's buffer went back
        ASSERT_EQ(source_->Run(0), S_OK);
    }
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample({0, 1});
    EXPECT_EQ(downstream_->received.size(), 1u);
}

// Stop and Disconnect return only once a delivery inside Receive has returned: a host may free its
// sink right after them. From inside Receive, on the delivering thread, neither waits for itself.
TEST_F(DeliveryTest, StopAndDisconnectWaitForAReceiveInProgress) {
    for (const char* how : {"Stop", "Disconnect"}) {
        SCOPED_TRACE(how);
        SetUp();
        Stream();
        HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> returned{false};
        downstream_->onReceive = [&](IMediaSample*) {
            SetEvent(inside);
            Sleep(300);
            returned = true;
        };
        Thread deliverer([&] {
            DShow::DeliveryBuffer buffer;
            if (pin_->AcquireDeliveryBuffer(buffer)) pin_->DeliverSample({0, 1});
        });
        ASSERT_EQ(WaitForSingleObject(inside, 5000), WAIT_OBJECT_0);
        const HRESULT hr = std::string(how) == "Stop" ? source_->Stop() : pin_->Disconnect();
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(returned) << how << " returned while Receive was still running";
        EXPECT_TRUE(deliverer.Join(5000));
        CloseHandle(inside);
        downstream_->onReceive = nullptr;
    }
}

TEST_F(DeliveryTest, StopOrDisconnectFromInsideReceiveDoesNotWaitForItself) {
    for (const char* how : {"Stop", "Disconnect"}) {
        SCOPED_TRACE(how);
        SetUp();
        Stream();
        HRESULT inner = E_FAIL;
        downstream_->onReceive = [&](IMediaSample*) {
            inner = std::string(how) == "Stop" ? source_->Stop() : pin_->Disconnect();
        };
        Thread deliverer([&] {
            DShow::DeliveryBuffer buffer;
            if (pin_->AcquireDeliveryBuffer(buffer)) pin_->DeliverSample({0, 1});
        });
        EXPECT_TRUE(deliverer.Join(5000)) << "the deliverer waits for itself";
        EXPECT_EQ(inner, S_OK);
        downstream_->onReceive = nullptr;
    }
}

}  // namespace
}  // namespace DShowTest
