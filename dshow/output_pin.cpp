// OutputPin: identity, construction, the IPin face, connection and allocator negotiation.
// The stream configuration and property faces are in stream_config.cpp, delivery in delivery.cpp.
#include "dshow/output_pin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "dshow/enumerators.h"
#include "dshow/output_filter.h"

using Microsoft::WRL::ComPtr;

namespace DShow {
namespace {

// What the pin asks for when the downstream pin states no requirements, or states none that can be
// used: a zero buffer count or a zero alignment means "whatever the source likes".
constexpr LONG kDefaultBuffers = 4;
constexpr LONG kDefaultAlignment = 32;

}  // namespace

OutputPin::OutputPin(OutputFilter* filter, VideoFormat code, int32_t width, int32_t height,
                     REFERENCE_TIME frameInterval)
    : filter_(filter), recorded_{code, width, height, frameInterval} {
    MediaType offered;
    BuildVideoMediaType(offered, code, width, height, frameInterval);
    BuildVideoMediaType(currentFormat_, code, width, height, frameInterval);
    if (!offered.pbFormat || !currentFormat_.pbFormat) throw std::bad_alloc();
    mediaTypes_.push_back(std::move(offered));
}

OutputPin::~OutputPin() {
    // Members release the held sample, the allocator (not decommitted: others may share it) and
    // the connected pin, then clear the current format and the list.
    heldSample_.Reset();
    allocator_.Reset();
    connectedPin_.Reset();
}

STDMETHODIMP OutputPin::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPin)) {
        *object = static_cast<IPin*>(this);
    } else if (IsEqualGUID(riid, IID_IAMStreamConfig)) {
        *object = static_cast<IAMStreamConfig*>(this);
    } else if (IsEqualGUID(riid, IID_IKsPropertySet)) {
        *object = static_cast<IKsPropertySet*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) OutputPin::AddRef() { return filter_->AddRef(); }

STDMETHODIMP_(ULONG) OutputPin::Release() { return filter_->Release(); }

// ---- Connection

STDMETHODIMP OutputPin::Connect(IPin* receivingPin, const AM_MEDIA_TYPE* mediaType) {
    if (!receivingPin) return E_POINTER;
    std::lock_guard<Base::ReentrantLock> connecting(connectLock_);
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (filter_->CurrentState() == State_Running) return VFW_E_NOT_STOPPED;
        if (connectedPin_) return VFW_E_ALREADY_CONNECTED;
    }
    std::vector<Candidate> candidates;
    const HRESULT listed = ConnectionCandidates(mediaType, candidates);
    if (FAILED(listed)) return listed;
    for (Candidate& candidate : candidates) {
        if (ConnectWith(receivingPin, candidate)) return S_OK;
    }
    return E_FAIL;
}

bool OutputPin::ConnectWith(IPin* receivingPin, Candidate& candidate) {
    if (FAILED(receivingPin->ReceiveConnection(static_cast<IPin*>(this), &candidate.format))) return false;
    // The allocator is sized for the current format: the candidate becomes it, and the previous
    // one comes back when the negotiation fails.
    MediaType previous;
    PinFormat previousRecorded;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        if (FAILED(previous.CopyFrom(currentFormat_))) {
            receivingPin->Disconnect();
            return false;
        }
        previousRecorded = recorded_;
    }
    ApplyCurrentFormat(std::move(candidate.format), candidate.recorded, false);
    if (!NegotiateAllocator(receivingPin, false)) {
        // An allocator the failed negotiation kept belongs to the refused connection: an
        // unconnected pin must not hold it (nothing would release it, and a pause would commit it).
        ComPtr<IMemAllocator> allocator;
        {
            std::lock_guard<Base::SlimLock> guard(stateLock_);
            SwapAllocator(allocator);
        }
        if (allocator) allocator->Decommit();
        allocator.Reset();
        ApplyCurrentFormat(std::move(previous), previousRecorded, false);
        // The receiving pin took the connection: undo it there, so that it can connect again.
        receivingPin->Disconnect();
        return false;
    }
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    connectedPin_ = receivingPin;
    announced_ = recorded_;
    formatChosen_ = formatChosen_ || candidate.chosen;
    return true;
}

// An output pin connects; it is never the receiving side of a connection.
STDMETHODIMP OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

STDMETHODIMP OutputPin::Disconnect() {
    ComPtr<IPin> connected;
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<Base::ReentrantLock> connecting(connectLock_);
        {
            std::lock_guard<Base::SlimLock> guard(stateLock_);
            if (!connectedPin_) return S_FALSE;
            connected.Swap(connectedPin_);
            SwapAllocator(allocator);
            renegotiationPending_ = false;
        }
        if (allocator) allocator->Decommit();  // releases a worker waiting in GetBuffer
    }
    // No delivery starts without a connected pin; one inside Receive is waited for (no lock held:
    // the deliverer may need one on its way out), so that the downstream filter is not called
    // into after Disconnect has returned.
    WaitForReceiveToReturn();
    allocator.Reset();
    connected.Reset();
    return S_OK;
}

STDMETHODIMP OutputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    *pin = connectedPin_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

STDMETHODIMP OutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mediaType) {
    if (!mediaType) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    if (!connectedPin_) return VFW_E_NOT_CONNECTED;
    return DeepCopyMediaType(mediaType, &currentFormat_);
}

STDMETHODIMP OutputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    info->pFilter = static_cast<IBaseFilter*>(filter_);
    info->pFilter->AddRef();
    info->dir = PINDIR_OUTPUT;
    const wchar_t* name =
        IsEqualGUID(currentFormat_.majortype, MEDIATYPE_Video) ? L"Video Output" : L"Audio Output";
    std::memcpy(info->achName, name, (wcslen(name) + 1) * sizeof(wchar_t));
    return S_OK;
}

STDMETHODIMP OutputPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP OutputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kId));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kId, sizeof kId);
    return S_OK;
}

STDMETHODIMP OutputPin::QueryAccept(const AM_MEDIA_TYPE* mediaType) {
    if (!mediaType) return E_POINTER;
    MediaType format;
    PinFormat recorded;
    return AcceptedFormat(*mediaType, format, recorded) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP OutputPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
    return NewEnumerator<OutputEnumMediaTypes>(this, 0, enumerator);
}

STDMETHODIMP OutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP OutputPin::EndOfStream() { return S_OK; }
STDMETHODIMP OutputPin::BeginFlush() { return S_OK; }
STDMETHODIMP OutputPin::EndFlush() { return S_OK; }
STDMETHODIMP OutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// ---- Allocator negotiation

void OutputPin::SwapAllocator(ComPtr<IMemAllocator>& allocator) {
    allocator_.Swap(allocator);
    ++allocatorGeneration_;
}

bool OutputPin::NegotiateAllocator(IPin* receivingPin, bool commitNow) {
    // No buffer is handed out while the allocator is being replaced and set up.
    struct Negotiating {
        OutputPin& pin;
        explicit Negotiating(OutputPin& p) : pin(p) {
            std::lock_guard<Base::SlimLock> guard(pin.stateLock_);
            pin.negotiating_ = true;
            pin.renegotiationPending_ = false;  // this negotiation sizes for the current format
        }
        ~Negotiating() {
            std::lock_guard<Base::SlimLock> guard(pin.stateLock_);
            pin.negotiating_ = false;
        }
    } negotiating(*this);

    ComPtr<IMemInputPin> input;
    if (FAILED(receivingPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()))) ||
        !input) {
        return false;
    }

    ComPtr<IMemAllocator> previous;
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        SwapAllocator(previous);
    }
    if (previous) previous->Decommit();
    previous.Reset();
    ReclaimHeldSample();  // the downstream pin may hand out the same allocator again

    ComPtr<IMemAllocator> allocator;
    HRESULT hr = input->GetAllocator(allocator.GetAddressOf());
    bool own = hr == VFW_E_NO_ALLOCATOR;
    if (own) {
        allocator.Reset();
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(allocator.GetAddressOf()));
    }
    if (FAILED(hr) || !allocator) return false;

    LONG bufferSize = 0;
    KeepAllocator(allocator.Get());
    {
        std::lock_guard<Base::SlimLock> guard(stateLock_);
        const VIDEOINFOHEADER* info = VideoInfoOf(&currentFormat_);
        if (!info) return false;  // no format block to size the buffers from
        bufferSize = ImageSizeOf(recorded_.code, info->bmiHeader.biWidth, info->bmiHeader.biHeight);
        bufferSize_ = bufferSize;
        // A new allocator starts with the pin's own layout, whatever the last one asked for.
        downstreamLayout_ = DownstreamLayout::Ours;
    }

    ALLOCATOR_PROPERTIES wanted{};
    hr = input->GetAllocatorRequirements(&wanted);
    if (hr == E_NOTIMPL) {
        wanted = ALLOCATOR_PROPERTIES{};
    } else if (FAILED(hr)) {
        return false;
    }
    if (wanted.cBuffers <= 0) wanted.cBuffers = kDefaultBuffers;
    if (wanted.cbAlign <= 0) wanted.cbAlign = kDefaultAlignment;
    if (wanted.cbPrefix < 0) wanted.cbPrefix = 0;
    wanted.cbBuffer = bufferSize;
    // Buffers that cannot be had in one block are not asked for, and an allocator that settles on
    // such a set is not used: allocators size their block in 32-bit arithmetic, and one that wraps
    // would hand out samples larger than the memory behind them. No buffer size is recorded then,
    // so nothing is ever written into this allocator's samples.
    if (!FitsOneAllocation(wanted)) return ForgetBufferSize();
    AllocatorSetUp result = SetUpAllocator(input.Get(), allocator.Get(), wanted, commitNow);
    if (result != AllocatorSetUp::NotifyRefused || own) return Succeeded(result);

    // The downstream pin refused its own allocator in NotifyAllocator: a pin that will not take
    // the allocator it offered gets one of the pin's own, or the connection fails.
    allocator->Decommit();
    allocator.Reset();
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(allocator.GetAddressOf()))) ||
        !allocator) {
        KeepAllocator(nullptr);
        return false;
    }
    KeepAllocator(allocator.Get());
    return Succeeded(SetUpAllocator(input.Get(), allocator.Get(), wanted, commitNow));
}

bool OutputPin::Succeeded(AllocatorSetUp result) {
    if (result == AllocatorSetUp::TooLarge) return ForgetBufferSize();
    return result == AllocatorSetUp::Done;
}

OutputPin::AllocatorSetUp OutputPin::SetUpAllocator(IMemInputPin* input, IMemAllocator* allocator,
                                                    ALLOCATOR_PROPERTIES wanted, bool commitNow) {
    ALLOCATOR_PROPERTIES actual{};
    if (FAILED(allocator->SetProperties(&wanted, &actual))) return AllocatorSetUp::Failed;
    if (!FitsOneAllocation(actual)) return AllocatorSetUp::TooLarge;
    if (commitNow && FAILED(allocator->Commit())) return AllocatorSetUp::Failed;
    if (FAILED(input->NotifyAllocator(allocator, FALSE))) return AllocatorSetUp::NotifyRefused;
    return AllocatorSetUp::Done;
}

void OutputPin::KeepAllocator(IMemAllocator* allocator) {
    ComPtr<IMemAllocator> kept = allocator;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    SwapAllocator(kept);
    // kept (the one replaced) is released after the lock
}

bool OutputPin::FitsOneAllocation(const ALLOCATOR_PROPERTIES& properties) {
    const int64_t align = std::max<LONG>(properties.cbAlign, 1);
    const int64_t perBuffer = int64_t{std::max<LONG>(properties.cbBuffer, 0)} +
                              std::max<LONG>(properties.cbPrefix, 0) + align;
    return int64_t{std::max<LONG>(properties.cBuffers, 0)} * perBuffer <= INT32_MAX;
}

bool OutputPin::ForgetBufferSize() {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    bufferSize_ = 0;
    return false;
}

void OutputPin::CommitAllocator() {
    ComPtr<IMemAllocator> allocator = Allocator();
    if (allocator) allocator->Commit();
}

void OutputPin::DecommitAllocator() {
    ComPtr<IMemAllocator> allocator = Allocator();
    if (allocator) allocator->Decommit();
}

ComPtr<IMemAllocator> OutputPin::Allocator() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return allocator_;
}

ComPtr<IPin> OutputPin::ConnectedPin() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return connectedPin_;
}

// ---- Media types and recorded values

bool OutputPin::AddMediaType(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval) {
    MediaType built;
    BuildVideoMediaType(built, code, width, height, frameInterval);
    if (!built.pbFormat) return false;
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    try {
        mediaTypes_.push_back(std::move(built));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

PinFormat OutputPin::RecordedFormat() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return recorded_;
}

LONG OutputPin::BufferSize() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return bufferSize_;
}

ULONG OutputPin::MediaTypeCount() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return formatChosen_ ? 1 : ULONG(mediaTypes_.size());
}

AM_MEDIA_TYPE* OutputPin::CloneMediaTypeAt(ULONG index) const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    if (formatChosen_) return index == 0 ? CloneMediaType(currentFormat_) : nullptr;
    return index < mediaTypes_.size() ? CloneMediaType(mediaTypes_[index]) : nullptr;
}

ULONG OutputPin::CapabilityCount() const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return ULONG(mediaTypes_.size());
}

AM_MEDIA_TYPE* OutputPin::CloneCapabilityAt(ULONG index) const {
    std::lock_guard<Base::SlimLock> guard(stateLock_);
    return index < mediaTypes_.size() ? CloneMediaType(mediaTypes_[index]) : nullptr;
}

}  // namespace DShow
