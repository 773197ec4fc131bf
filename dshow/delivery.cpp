// OutputPin's producer side: sample acquisition and delivery, and the run-time format change.
#include <algorithm>
#include <mutex>
#include <utility>

#include "dshow/output_pin.h"

using Microsoft::WRL::ComPtr;

namespace DShow {

bool OutputPin::AcquireDeliveryBuffer(DeliveryBuffer& buffer) {
    struct AllocatorState {
        ComPtr<IMemAllocator> allocator;
        uint64_t generation;
        LONG bufferSize;
        bool usable;
    };
    auto allocatorState = [this] {
        std::lock_guard<SlimLock> guard(stateLock_);
        return AllocatorState{allocator_, allocatorGeneration_, bufferSize_, allocator_ && !negotiating_};
    };

    ComPtr<IPin> connected = ConnectedPin();
    if (!connected) return false;
    ComPtr<IMemInputPin> input;
    if (FAILED(connected.As(&input)) || !input) return false;
    AllocatorState state = allocatorState();
    if (!state.usable) return false;

    HeldSample previous;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        previous.Swap(heldSample_);
        EndLoanLocked();  // asking for the next buffer ends the use of the last one
    }
    previous.Reset();

    // A format chosen through IAMStreamConfig on the connected pin is applied here, on the
    // delivering thread, where no buffer is being written.
    bool renegotiated = false;
    if (!RenegotiateIfPending(renegotiated)) return false;
    if (renegotiated) {
        state = allocatorState();
        if (!state.usable) return false;
    }
    // From here until the buffer is handed out (or given up) the acquisition counts as a loan: a
    // negotiation on another thread waits for it rather than setting up an allocator with one of
    // its samples still out.
    ComPtr<IMediaSample> sample;
    struct Loan {
        OutputPin& pin;
        ComPtr<IMediaSample>& sample;
        bool handedOut = false;
        ~Loan() {
            if (handedOut) return;
            sample.Reset();
            std::lock_guard<SlimLock> guard(pin.stateLock_);
            pin.EndLoanLocked();
        }
    } loan{*this, sample};
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        if (negotiating_ || renegotiationPending_) return false;
        lent_ = true;
    }

    // Waits for a free buffer; Decommit (Disconnect, renegotiation, shutdown) ends the wait.
    if (FAILED(state.allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0)) || !sample) return false;

    PinFormat format;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        // The allocator was replaced or is being replaced meanwhile: this buffer belongs to the
        // old format and connection.
        if (state.generation != allocatorGeneration_ || negotiating_ || renegotiationPending_) return false;
        heldSample_.sample = sample;
        heldSample_.allocator = state.allocator;
        heldSampleGeneration_ = state.generation;
        format = recorded_;
    }

    BYTE* data = nullptr;
    if (FAILED(sample->SetActualDataLength(state.bufferSize)) || FAILED(sample->SetDiscontinuity(FALSE)) ||
        FAILED(sample->SetPreroll(FALSE)) || FAILED(sample->GetPointer(&data)) || !data) {
        return false;  // the pin keeps the sample until the next acquisition
    }
    const LONG capacity = std::max<LONG>(0, std::min<LONG>(state.bufferSize, sample->GetSize()));

    MediaType announced;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        if (formatChanged_ && state.generation == allocatorGeneration_ &&
            SUCCEEDED(announced.CopyFrom(currentFormat_))) {
            formatChanged_ = false;
        } else {
            announced.Reset();
        }
    }
    if (announced.pbFormat) sample->SetMediaType(&announced);

    buffer.data = data;
    buffer.capacity = capacity;
    buffer.format = format;
    loan.handedOut = true;  // lent until the next acquisition, delivery or release
    return true;
}

void OutputPin::DeliverSample(REFERENCE_TIME start, REFERENCE_TIME stop) {
    ComPtr<IPin> connected;
    HeldSample held;
    bool sameAllocator;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        EndLoanLocked();
        if (!connectedPin_) return;
        connected = connectedPin_;
        held.Swap(heldSample_);
        sameAllocator = heldSampleGeneration_ == allocatorGeneration_;
    }
    // Without a held sample nothing goes downstream; a sample from an allocator that has since
    // been replaced (renegotiation, reconnection) is dropped.
    if (!held.sample || !sameAllocator) return;
    ComPtr<IMemInputPin> input;
    if (FAILED(connected.As(&input)) || !input) return;
    held.sample->SetMediaTime(&start, &stop);
    held.sample->SetTime(&start, &stop);
    input->Receive(held.sample.Get());  // a refused sample is simply gone
}

void OutputPin::ReleaseDeliveryBuffer() {
    HeldSample sample;
    std::lock_guard<SlimLock> guard(stateLock_);
    sample.Swap(heldSample_);
    EndLoanLocked();
}

void OutputPin::EndLoanLocked() {
    if (!lent_) return;
    lent_ = false;
    WakeAllConditionVariable(&sampleReturned_);
}

void OutputPin::ReclaimHeldSample() {
    // A frame is written in a few milliseconds; a deliverer that drops its frame without saying
    // so gives the buffer back at its next acquisition, one frame interval later.
    constexpr ULONGLONG kPatience = 1000;
    HeldSample sample;
    std::unique_lock<SlimLock> guard(stateLock_);
    const ULONGLONG deadline = GetTickCount64() + kPatience;
    while (lent_) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || !stateLock_.Wait(sampleReturned_, DWORD(deadline - now))) break;
    }
    if (!lent_) sample.Swap(heldSample_);
    guard.unlock();
}

bool OutputPin::SetCurrentFormat(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval) {
    MediaType built;
    BuildVideoMediaType(built, code, width, height, frameInterval);
    std::lock_guard<ReentrantLock> connecting(connectLock_);
    return ApplyCurrentFormat(std::move(built), PinFormat{code, width, height, frameInterval}, true);
}

bool OutputPin::ApplyCurrentFormat(MediaType&& format, const PinFormat& recorded, bool renegotiateNow) {
    ComPtr<IPin> connected;
    HeldSample held;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        currentFormat_.Swap(format);  // format now holds the previous one, freed outside the lock
        if (recorded == recorded_) return true;
        recorded_ = recorded;
        if (!connectedPin_) return true;
        formatChanged_ = true;
        if (!renegotiateNow) {
            renegotiationPending_ = true;
            return true;
        }
        negotiating_ = true;  // no buffer of the old size is handed out from here on
        connected = connectedPin_;
        // The caller delivers, so it is not writing into the held sample; an allocator that is
        // asked for new properties refuses while one of its samples is still out.
        held.Swap(heldSample_);
        EndLoanLocked();
    }
    held.Reset();
    return NegotiateAllocator(connected.Get(), true);
}

bool OutputPin::RenegotiateIfPending(bool& renegotiated) {
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        if (!renegotiationPending_) return true;
    }
    std::lock_guard<ReentrantLock> connecting(connectLock_);
    ComPtr<IPin> connected;
    {
        std::lock_guard<SlimLock> guard(stateLock_);
        if (!renegotiationPending_) return true;  // a connection or format change came first
        connected = connectedPin_;
    }
    renegotiated = true;
    return connected && NegotiateAllocator(connected.Get(), true);
}

}  // namespace DShow
