// Sample delivery and the run-time format change, against a recording downstream pin in front of
// Wine's memory allocator.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(pin_->AcquireDeliveryBuffer(buffer));  // connected, not yet paused
    EXPECT_EQ(log_.Take(), Strings{"Allocator.GetBuffer"});
    EXPECT_EQ(buffer.data, nullptr);

    ASSERT_EQ(source_->Pause(), S_OK);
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
    pin_->DeliverSample(1000, 1000 + 333333);
    EXPECT_EQ(log_.Take(), (Strings{"Allocator.GetBuffer", "Receive"}));

    ASSERT_EQ(downstream_->received.size(), 1u);
    const ReceivedSample& got = downstream_->received[0];
    EXPECT_EQ(got.actualLength, 3110400);
    EXPECT_FALSE(got.discontinuity);
    EXPECT_FALSE(got.preroll);
    EXPECT_FALSE(got.hasMediaType);
    EXPECT_EQ(got.timeResult, S_OK);
    EXPECT_EQ(got.start, 1000);
    EXPECT_EQ(got.stop, 1000 + 333333);
    EXPECT_EQ(got.mediaTimeResult, S_OK);
    EXPECT_EQ(got.mediaStart, 1000);
    EXPECT_EQ(got.mediaStop, 1000 + 333333);
    EXPECT_EQ(got.firstByte, 0x5A);
    EXPECT_EQ(FreeBuffers(), 4);  // the pin holds no sample afterwards
}

TEST_F(DeliveryTest, ASecondAcquisitionReleasesTheFirstSample) {
    downstream_->requirementsResult = S_OK;
    downstream_->requirements = ALLOCATOR_PROPERTIES{2, 0, 1, 0};
    Stream();
    DShow::DeliveryBuffer buffer;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer)) << i;  // never waits
    EXPECT_EQ(FreeBuffers(), 1);
    pin_->DeliverSample(0, 1);
    EXPECT_EQ(FreeBuffers(), 2);
}

TEST_F(DeliveryTest, DeliverWithoutAHeldSamplePassesNothingOn) {
    pin_->DeliverSample(0, 1);  // unconnected
    Stream();
    pin_->DeliverSample(0, 1);  // connected, nothing acquired
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample(0, 1);
    pin_->DeliverSample(1, 2);  // already delivered
    EXPECT_EQ(downstream_->received.size(), 1u);
}

TEST_F(DeliveryTest, RefusedSamplesDoNotStopDelivery) {
    downstream_->receiveResult = E_FAIL;
    Stream();
    for (int i = 0; i < 10; ++i) {
        DShow::DeliveryBuffer buffer;
        ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer)) << i;
        pin_->DeliverSample(i * 333333, (i + 1) * 333333);
    }
    EXPECT_EQ(downstream_->received.size(), 10u);
    EXPECT_EQ(FreeBuffers(), 4);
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
        pin_->DeliverSample(i, i + 1);
    }
    ASSERT_EQ(downstream_->received.size(), 2u);
    EXPECT_EQ(downstream_->received[0].actualLength, 1382400);
    EXPECT_TRUE(downstream_->received[0].hasMediaType);
    EXPECT_TRUE(IsEqualGUID(downstream_->received[0].mediaSubtype, MEDIASUBTYPE_NV12));
    EXPECT_EQ(downstream_->received[0].mediaWidth, 1280);
    EXPECT_EQ(downstream_->received[0].mediaHeight, 720);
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
    pin_->DeliverSample(0, 1);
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
    pin_->DeliverSample(0, 1);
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
    pin_->DeliverSample(0, 1);
    // The announcement survived the failed negotiation.
    ASSERT_EQ(downstream_->received.size(), 1u);
    EXPECT_TRUE(downstream_->received[0].hasMediaType);
    EXPECT_EQ(downstream_->received[0].mediaWidth, 640);
}

TEST_F(DeliveryTest, ASampleFromAnOlderConnectionIsNotDelivered) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    pin_->DeliverSample(0, 1);  // not connected: nothing happens
    ASSERT_EQ(source_->Stop(), S_OK);
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);  // the same allocator again
    pin_->DeliverSample(0, 1);  // the sample still held belongs to the old connection
    EXPECT_TRUE(downstream_->received.empty());
    ASSERT_EQ(source_->Pause(), S_OK);
    EXPECT_EQ(FreeBuffers(), 4);
}

TEST_F(DeliveryTest, ReleasedBufferGoesBackWithoutDelivery) {
    Stream();
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(FreeBuffers(), 3);
    pin_->ReleaseDeliveryBuffer();
    EXPECT_EQ(FreeBuffers(), 4);
    pin_->DeliverSample(0, 1);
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
        pin_->DeliverSample(0, 1);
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
            ASSERT_EQ(source_->Pause(), S_OK);  // commits it again
        }
    }
}

}  // namespace
}  // namespace DShowTest
