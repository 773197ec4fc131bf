// The output pin of the push source: three faces (IPin, IAMStreamConfig, IKsPropertySet) of one
// object whose reference count is its filter's (a pin lives exactly as long as its filter). It offers a list of video media types, proposes its
// current format on connection, negotiates the sample allocator and delivers the frames that its
// owner writes (AcquireDeliveryBuffer, DeliverSample).
//
// Threads: the COM calls arrive on the graph's and the application's threads while the owner's
// frame worker delivers on its own. A small state lock keeps the connection, the allocator, the
// held sample, the formats and the recorded values consistent; it is never held across a call
// that can block or call back into the pin (the pin takes a counted reference under the lock and
// calls outside it). Connect, Disconnect and the format changes that renegotiate are serialised
// by a second lock, which a worker blocked in GetBuffer never holds: decommitting the allocator
// releases such a worker. Stop and Disconnect wait for a delivery that is inside the downstream
// pin's Receive to return (without any of these locks held), except on the delivering thread.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "base/locks.h"
#include "dshow/sample_layout.h"
#include "dshow/video_formats.h"

namespace DShow {

class OutputFilter;

// The recorded values of the pin's current format, read together so that they always belong to
// one format.
struct PinFormat {
    VideoFormat code;
    int32_t width;
    int32_t height;
    REFERENCE_TIME frameInterval;

    bool operator==(const PinFormat& other) const {
        return code == other.code && width == other.width && height == other.height &&
               frameInterval == other.frameInterval;
    }
    bool operator!=(const PinFormat& other) const { return !(*this == other); }
};

// A sample's buffer as AcquireDeliveryBuffer gives it to the frame writer.
struct DeliveryBuffer {
    BYTE* data = nullptr;
    // Bytes that may be written at data: the negotiated buffer size (or, at a downstream stride,
    // what the frame takes at it), and never more than the sample really holds. Writes must stay
    // within it whatever any other value says.
    LONG capacity = 0;
    // The recorded values the buffer was sized for (the recorded values when it was acquired).
    PinFormat format{};
    // 0: the frame is written in the format's own layout, its planes packed. Otherwise the
    // downstream filter's stride: the bytes from one row of the first plane to the next, the other
    // planes following as StridedLayout describes (dshow/sample_layout.h).
    LONG pitch = 0;
};

// The times DeliverSample stamps on a sample: stream times, and media times when mediaStart is not
// negative (a capture source gives frame numbers: mediaStart = n, mediaStop = n + 1).
struct SampleTimes {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    LONGLONG mediaStart = -1;
    LONGLONG mediaStop = -1;
    bool discontinuity = false;
};

// How deliveries went: samples the downstream pin took (Receive gave S_OK) and samples it refused
// (S_FALSE or a failure).
struct DeliveryCounts {
    uint64_t accepted = 0;
    uint64_t refused = 0;
};

// A sample the pin holds, with the allocator it came from. The allocator is kept for as long as
// the sample is: its buffers are the sample's memory, and the pin's and the downstream pin's own
// references can both go (Disconnect) while the deliverer is still writing into the sample.
// Windows' allocator keeps itself alive for every sample it has handed out; Wine's frees its
// buffers with its last outside reference. The sample is always let go of first.
struct HeldSample {
    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
    Microsoft::WRL::ComPtr<IMediaSample> sample;  // declared last: released first

    HeldSample() = default;
    HeldSample(const HeldSample&) = delete;
    HeldSample& operator=(const HeldSample&) = delete;
    ~HeldSample() { Reset(); }
    void Swap(HeldSample& other) {
        allocator.Swap(other.allocator);
        sample.Swap(other.sample);
    }
    void Reset() {
        sample.Reset();
        allocator.Reset();
    }
};

class OutputPin : public IPin, public IAMStreamConfig, public IKsPropertySet {
public:
    // The pin's identifier (QueryId, FindPin).
    static constexpr wchar_t kId[] = L"Output Pin";

    // Only OutputFilter creates its pin, and destroys it with itself. Throws std::bad_alloc when
    // memory runs out.
    OutputPin(OutputFilter* filter, VideoFormat code, int32_t width, int32_t height,
              REFERENCE_TIME frameInterval);

    // IUnknown, shared by the three faces; AddRef and Release count on the filter.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin* receivingPin, const AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** enumerator) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    virtual ~OutputPin();

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mediaType) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceSize,
                     LPVOID propertyData, DWORD propertySize) override;
    STDMETHODIMP Get(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceSize,
                     LPVOID propertyData, DWORD propertySize, DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) override;

    // ---- Producer side: called by the owning filter and its frame worker, never through COM.

    // Appends (code, width, height, frame interval) to the offered media types. False when memory
    // ran out and nothing was appended.
    bool AddMediaType(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval);

    // Makes (code, width, height, frame interval) the current format. When the recorded values
    // change on a connected pin, the allocator is renegotiated and committed, and the next
    // acquired sample carries the new media type. False when that renegotiation failed (no
    // buffers are then given until a later negotiation succeeds). Call it from the delivering
    // thread (or before streaming): a sample still held from an undelivered frame is released.
    bool SetCurrentFormat(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval);

    // Takes a sample from the allocator (waiting for a free one) and describes its buffer. False,
    // with buffer left alone, when there is no connection, no committed allocator or no sample,
    // or while the allocator is being renegotiated.
    bool AcquireDeliveryBuffer(DeliveryBuffer& buffer);

    // Gives the buffer of the last acquisition back without delivering it (a dropped frame), so
    // that a renegotiation or reconnection need not wait for it.
    void ReleaseDeliveryBuffer();

    // Stamps the held sample with the times and passes it to the downstream pin, while the filter
    // runs. Does nothing without a held sample; a sample acquired before the allocator was
    // renegotiated or the pin reconnected, or one that would leave while the filter does not run,
    // is dropped rather than delivered. The sample after a refused one is marked as a
    // discontinuity.
    void DeliverSample(const SampleTimes& times);

    // The deliveries since the pin was created.
    DeliveryCounts Deliveries() const;

    // Whether the downstream pin would take samples of (code, width, height, frame interval) now:
    // its QueryAccept says S_OK. True when the pin is not connected (the next connection proposes
    // the format anyway). For format changes the owner makes by itself while connected.
    bool DownstreamAccepts(VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME frameInterval);

    // The recorded code, width, height and frame interval of the current format.
    PinFormat RecordedFormat() const;

    // Bytes of one sample, fixed at the last allocator negotiation (0 before the first).
    LONG BufferSize() const;

    // The allocator in use, with its own reference, or null.
    Microsoft::WRL::ComPtr<IMemAllocator> Allocator() const;

    // Decommits the allocator, releasing a worker blocked in AcquireDeliveryBuffer; the allocator
    // is kept, and the next pause from stopped commits it again. For the owner's shutdown.
    void DecommitAllocator();

private:
    friend class OutputFilter;
    friend class OutputEnumMediaTypes;

    // Returns once no delivery is inside the downstream pin's Receive, at once when the caller is
    // the delivering thread itself (a Stop or Disconnect from inside Receive).
    void WaitForReceiveToReturn();
    // Commits the allocator, if there is one (pause from stopped).
    void CommitAllocator();
    // The downstream pin, with its own reference, or null.
    Microsoft::WRL::ComPtr<IPin> ConnectedPin() const;

    bool NegotiateAllocator(IPin* receivingPin, bool commitNow);
    enum class AllocatorSetUp { Done, Failed, TooLarge, NotifyRefused };
    // Sizes, commits (when asked) and hands over an allocator, up to the first step that fails.
    static AllocatorSetUp SetUpAllocator(IMemInputPin* input, IMemAllocator* allocator,
                                         ALLOCATOR_PROPERTIES wanted, bool commitNow);
    // The negotiation's result for a set-up that ended so: a set that does not fit one allocation
    // also forgets the buffer size.
    bool Succeeded(AllocatorSetUp result);
    // Makes the allocator the pin's own (from here on the pin keeps it, however far its setup gets).
    void KeepAllocator(IMemAllocator* allocator);
    // Takes note of a media type the downstream allocator attached to a buffer it handed out:
    // the layout of that and of later buffers. Call with stateLock_ held.
    void AdoptDownstreamTypeLocked(const AM_MEDIA_TYPE& proposed, LONG sampleSize);
    // Whether a set of buffers fits one allocation whose size a LONG can hold.
    static bool FitsOneAllocation(const ALLOCATOR_PROPERTIES& properties);
    // Records that no buffer may be written (a refused allocator set); gives false.
    bool ForgetBufferSize();
    // Ends the loan of the held sample (with stateLock_ held).
    void EndLoanLocked();
    // Gives back a held sample that is not being written, waiting a while for a loan to end: an
    // allocator refuses new properties while one of its samples is out.
    void ReclaimHeldSample();
    // Stores a described current format. When connected and the recorded values changed, the
    // allocator is renegotiated (commit now) at once, or at the next acquisition. Call with
    // connectLock_ held.
    bool ApplyCurrentFormat(MediaType&& format, const PinFormat& recorded, bool renegotiateNow);
    // Runs the renegotiation a format change left for the next acquisition; false when it failed.
    bool RenegotiateIfPending(bool& renegotiated);
    void SwapAllocator(Microsoft::WRL::ComPtr<IMemAllocator>& allocator);

    // The media types EnumMediaTypes offers: the list, or the current format alone once a format
    // was chosen (SetFormat, or Connect with a complete media type).
    ULONG MediaTypeCount() const;
    // A task-memory copy of offered media type index (CloneMediaType), or null.
    AM_MEDIA_TYPE* CloneMediaTypeAt(ULONG index) const;
    // The list, which GetStreamCaps reports whatever was chosen.
    ULONG CapabilityCount() const;
    AM_MEDIA_TYPE* CloneCapabilityAt(ULONG index) const;

    // Whether the pin can fill samples that this media type describes: video, a FORMAT_VideoInfo
    // block holding a whole VIDEOINFOHEADER, one of the layouts of the list, a positive size whose
    // frames fit in 32 bits. On S_OK, format is a copy of it with the bitmap header's layout fields
    // (bit count, planes, compression, image size) and the sample size made those of the layout, so
    // that it describes what the samples hold, and recorded its values. VFW_E_INVALIDMEDIATYPE
    // when it cannot; E_OUTOFMEMORY.
    HRESULT AcceptedFormat(const AM_MEDIA_TYPE& proposed, MediaType& format, PinFormat& recorded) const;

    // A format a connection proposes, and whether connecting with it chooses it for good.
    struct Candidate {
        MediaType format;
        PinFormat recorded;
        bool chosen;
    };
    // What Connect proposes, in order, for the media type it was given: a complete media type
    // alone (VFW_E_TYPE_NOT_ACCEPTED when the pin cannot fill it); otherwise the current format and,
    // unless a format was chosen, the other entries of the list, each only where it matches the
    // partial type's given fields (VFW_E_NO_ACCEPTABLE_TYPES when none does).
    HRESULT ConnectionCandidates(const AM_MEDIA_TYPE* requested, std::vector<Candidate>& candidates) const;
    // Connects to the receiving pin with one candidate: offers it, makes it the current format and
    // negotiates the allocator; on failure everything is as it was. Call with connectLock_ held.
    bool ConnectWith(IPin* receivingPin, Candidate& candidate);
    // Asks the graph to reconnect the stopped pin with this media type (IFilterGraph2::ReconnectEx),
    // so that the downstream filter is told at once; true when the pin is connected with it after.
    bool ReconnectThroughGraph(const AM_MEDIA_TYPE& format, const PinFormat& recorded);

    Base::ReentrantLock connectLock_;  // serialises Connect, Disconnect and renegotiating format changes
    mutable Base::SlimLock stateLock_;  // guards every field below

    OutputFilter* const filter_;  // not counted: the pin is a part of it
    std::vector<MediaType> mediaTypes_;
    MediaType currentFormat_;
    PinFormat recorded_;
    // The format the downstream pin was last told of: by the connection, or by a delivered sample
    // that carried its media type. A buffer written in another format announces its own.
    PinFormat announced_;
    bool formatChosen_ = false;  // SetFormat (or Connect with a complete type) fixed the offered format
    bool negotiating_ = false;  // an allocator negotiation is under way: no buffers meanwhile
    bool renegotiationPending_ = false;  // the allocator is sized for an older format
    Microsoft::WRL::ComPtr<IPin> connectedPin_;
    Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
    uint64_t allocatorGeneration_ = 0;  // changes whenever allocator_ is replaced or dropped
    HeldSample heldSample_;
    uint64_t heldSampleGeneration_ = 0;
    PinFormat heldAnnounces_;  // the format the held sample's attached media type describes
    bool heldAnnouncing_ = false;
    // The held sample's buffer is being written by the deliverer (from a successful acquisition to
    // the next acquisition, delivery or release): nobody else may give the sample back meanwhile.
    bool lent_ = false;
    CONDITION_VARIABLE sampleReturned_ = CONDITION_VARIABLE_INIT;
    LONG bufferSize_ = 0;

    // Deliveries inside the downstream pin's Receive, and the thread making them.
    LONG receiving_ = 0;
    DWORD receivingThread_ = 0;
    CONDITION_VARIABLE receiveReturned_ = CONDITION_VARIABLE_INIT;
    DeliveryCounts deliveries_;
    bool discontinuityPending_ = false;  // a refused sample: the next one starts a new stretch

    // The layout the downstream allocator asked for by attaching a media type to a buffer; it
    // holds until the next negotiation. A stride other than the picture's width has the frame
    // written into the buffer at that stride; a layout the pin cannot write drops every frame.
    enum class DownstreamLayout { Ours, Strided, Unwritable };
    DownstreamLayout downstreamLayout_ = DownstreamLayout::Ours;
    StridedLayout stridedLayout_{};
};

}  // namespace DShow
