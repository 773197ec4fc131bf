// OutputPin's producer side: sample acquisition and delivery, and the run-time format change.
#include <algorithm>
#include <mutex>
#include <utility>

#include "dshow/output_filter.h"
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
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        return AllocatorState{allocator_, allocatorGeneration_, bufferSize_, allocator_ && !negotiating_};
    };

    // A live source captures nothing while it does not run.
    if (filter_->CurrentState() != State_Running) return false;
    ComPtr<IPin> connected = ConnectedPin();
    if (!connected) return false;
    ComPtr<IMemInputPin> input;
    if (FAILED(connected.As(&input)) || !input) return false;
    AllocatorState state = allocatorState();
    if (!state.usable) return false;

    HeldSample previous;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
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
            std::lock_guard<Base::SlimLock> guard(pin.stateLock_);
            pin.EndLoanLocked();
        }
    } loan{*this, sample};
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (negotiating_ || renegotiationPending_) return false;
        lent_ = true;
    }

    // Waits for a free buffer; Decommit (Disconnect, renegotiation, shutdown) ends the wait.
    if (FAILED(state.allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0)) || !sample) return false;

    PinFormat format;
    MediaType announced;  // set when the downstream pin does not know this buffer's format yet
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        // The allocator was replaced or is being replaced meanwhile: this buffer belongs to the
        // old format and connection.
        if (state.generation != allocatorGeneration_ || negotiating_ || renegotiationPending_) return false;
        heldSample_.sample = sample;
        heldSample_.allocator = state.allocator;
        heldSampleGeneration_ = state.generation;
        heldAnnouncing_ = false;
        format = recorded_;
        // The buffer is written in the format of this moment; a SetFormat after this point applies
        // from the next acquisition on. Its media type is taken now, with the format it describes.
        if (format != announced_ && FAILED(announced.CopyFrom(currentFormat_))) return false;
    }

    // A media type attached by the downstream allocator describes this buffer and the later ones.
    AM_MEDIA_TYPE* proposed = nullptr;
    const bool downstreamType = sample->GetMediaType(&proposed) == S_OK && proposed;
    DownstreamLayout layout;
    StridedLayout strided;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (downstreamType) AdoptDownstreamTypeLocked(*proposed, sample->GetSize());
        layout = downstreamLayout_;
        strided = stridedLayout_;
    }
    FreeClonedMediaType(proposed);
    if (layout == DownstreamLayout::Unwritable) {
        ReleaseDeliveryBuffer();  // never written at the wrong stride: the frame is dropped
        return false;
    }

    // At the downstream stride the frame is written straight into the sample at that stride, and
    // it holds the frame's bytes at it (AdoptDownstreamTypeLocked saw that the sample has them).
    const LONG frameBytes = layout == DownstreamLayout::Strided ? LONG(strided.bytes) : state.bufferSize;
    BYTE* data = nullptr;
    if (FAILED(sample->SetActualDataLength(frameBytes)) || FAILED(sample->SetDiscontinuity(FALSE)) ||
        FAILED(sample->SetPreroll(FALSE)) || FAILED(sample->GetPointer(&data)) || !data) {
        return false;  // the pin keeps the sample until the next acquisition
    }
    const LONG capacity = std::max<LONG>(0, std::min<LONG>(frameBytes, sample->GetSize()));

    // A sample that carries the downstream's own media type keeps it.
    if (announced.pbFormat && !downstreamType && SUCCEEDED(sample->SetMediaType(&announced))) {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        heldAnnounces_ = format;
        heldAnnouncing_ = true;
    }

    buffer.data = data;
    buffer.capacity = capacity;
    buffer.format = format;
    buffer.pitch = layout == DownstreamLayout::Strided ? strided.pitch : 0;
    loan.handedOut = true;  // lent until the next acquisition, delivery or release
    return true;
}

void OutputPin::AdoptDownstreamTypeLocked(const AM_MEDIA_TYPE& proposed, LONG sampleSize) {
    // The proposal is honoured when it is the pin's own format at a wider stride (biWidth), which
    // renderers ask for to match their surfaces: same layout, same picture height and orientation.
    // Anything else (another layout or picture size) the pin cannot write.
    downstreamLayout_ = DownstreamLayout::Unwritable;
    VideoFormat code;
    const BITMAPINFOHEADER* header = BitmapHeaderOf(&proposed);
    if (!header || !VideoFormatOf(&proposed, code) || code != recorded_.code ||
        (header->biHeight != LONG(recorded_.height) && header->biHeight != -LONG(recorded_.height))) {
        return;
    }
    const VIDEOINFOHEADER* ours = VideoInfoOf(&currentFormat_);
    if (!ours || (header->biHeight < 0) != (ours->bmiHeader.biHeight < 0)) return;
    if (header->biWidth == recorded_.width) {
        downstreamLayout_ = DownstreamLayout::Ours;
        return;
    }
    StridedLayout layout;
    if (!StridedLayoutOf(code, recorded_.width, recorded_.height, header->biWidth, layout) ||
        layout.bytes > sampleSize) {
        return;
    }
    stridedLayout_ = layout;
    downstreamLayout_ = DownstreamLayout::Strided;
}

void OutputPin::DeliverSample(const SampleTimes& times) {
    ComPtr<IPin> connected;
    HeldSample held;
    bool discontinuity;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        EndLoanLocked();
        if (!connectedPin_) return;
        connected = connectedPin_;
        held.Swap(heldSample_);
        // Without a held sample nothing goes downstream; a sample from an allocator that has since
        // been replaced (renegotiation, reconnection) is dropped, and so is one that would leave
        // while the filter does not run (a Stop came after its acquisition).
        if (!held.sample || heldSampleGeneration_ != allocatorGeneration_ ||
            filter_->CurrentState() != State_Running) {
            return;
        }
        // From here on Stop and Disconnect wait for this delivery to return from Receive.
        ++receiving_;
        receivingThread_ = GetCurrentThreadId();
        discontinuity = times.discontinuity || discontinuityPending_;
        // The downstream pin learns the new format from this sample; until one is delivered, every
        // buffer in it announces it again.
        if (heldAnnouncing_) announced_ = heldAnnounces_;
        heldAnnouncing_ = false;
    }
    ComPtr<IMemInputPin> input;
    HRESULT received = E_NOINTERFACE;
    if (SUCCEEDED(connected.As(&input)) && input) {
        REFERENCE_TIME start = times.start, stop = times.stop;
        held.sample->SetTime(&start, &stop);
        if (times.mediaStart >= 0) {
            LONGLONG mediaStart = times.mediaStart, mediaStop = times.mediaStop;
            held.sample->SetMediaTime(&mediaStart, &mediaStop);
        } else {
            held.sample->SetMediaTime(nullptr, nullptr);
        }
        held.sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        received = input->Receive(held.sample.Get());
    }
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    if (received == S_OK) {
        ++deliveries_.accepted;
        discontinuityPending_ = false;
    } else {
        ++deliveries_.refused;
        discontinuityPending_ = true;  // the downstream filter missed a sample
    }
    if (--receiving_ == 0) {
        receivingThread_ = 0;
        WakeAllConditionVariable(&receiveReturned_);
    }
}

DeliveryCounts OutputPin::Deliveries() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return deliveries_;
}

void OutputPin::WaitForReceiveToReturn() {
    std::unique_lock<Base::SlimLock> guard(stateLock_);
    const DWORD self = GetCurrentThreadId();
    while (receiving_ > 0 && receivingThread_ != self) stateLock_.Wait(receiveReturned_, INFINITE);
}

void OutputPin::ReleaseDeliveryBuffer() {
    HeldSample sample;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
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
    std::unique_lock<Base::SlimLock> guard(stateLock_);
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
    std::lock_guard<Base::ReentrantLock> connecting(connectLock_);
    return ApplyCurrentFormat(std::move(built), PinFormat{code, width, height, frameInterval}, true);
}

bool OutputPin::ApplyCurrentFormat(MediaType&& format, const PinFormat& recorded, bool renegotiateNow) {
    ComPtr<IPin> connected;
    HeldSample held;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        currentFormat_.Swap(format);  // format now holds the previous one, freed outside the lock
        if (recorded == recorded_) return true;
        recorded_ = recorded;
        if (!connectedPin_) return true;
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
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (!renegotiationPending_) return true;
    }
    std::lock_guard<Base::ReentrantLock> connecting(connectLock_);
    ComPtr<IPin> connected;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (!renegotiationPending_) return true;  // a connection or format change came first
        connected = connectedPin_;
    }
    renegotiated = true;
    return connected && NegotiateAllocator(connected.Get(), true);
}

}  // namespace DShow
