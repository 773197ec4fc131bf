// A minimal DirectShow sink filter for the robustness tests: one input pin that accepts whatever
// the camera proposes, lets the camera bring the platform memory allocator, and records every
// sample it receives (its data length and buffer size against the connection's image size).
// A hook runs inside Receive, on the camera's delivery thread, for tests that act from there.
//
// Beside it, tests/dshow's RecordingInputPin is a recording pin too, but a different double: a
// lone pin without a filter that logs every call and can be told to refuse any of them, for the
// framework's unit tests. This one is a whole filter that Wine's filter graph can hold, for the
// camera's graphs and hosts. What both do with a received sample is the same and is shared
// (tests/support/recorded_sample.h).
#ifndef VCAM_TESTS_SUPPORT_RECORDING_SINK_H
#define VCAM_TESTS_SUPPORT_RECORDING_SINK_H

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <functional>

#include "dshow/video_formats.h"

class RecordingSink;

class RecordingSinkPin final : public IPin, public IMemInputPin {
public:
    explicit RecordingSinkPin(RecordingSink& filter) : filter_(filter) {}
    ~RecordingSinkPin();

    // IUnknown (the pin lives inside its filter and shares its count)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return flushing_ = true, S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return flushing_ = false, S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

private:
    friend class RecordingSink;
    RecordingSink& filter_;
    IPin* connected_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    DShow::MediaType mediaType_;
    long expectedBytes_ = 0;
    std::atomic<bool> flushing_{false};
};

class RecordingSink final : public IBaseFilter {
public:
    RecordingSink();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    // IPersist, IMediaFilter, IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE Stop() override { return state_ = State_Stopped, S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return state_ = State_Paused, S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return state_ = State_Running, S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    IPin* InputPin() { return &pin_; }

    // What has arrived so far. A sample is "wrong" when its data length differs from the image
    // size of the connection's format, or its buffer is smaller than its data.
    long Samples() const { return samples_; }
    long WrongSamples() const { return wrongSamples_; }
    long LastDataLength() const { return lastDataLength_; }
    long ExpectedBytes() const { return pin_.expectedBytes_; }
    bool Connected() const { return pin_.connected_ != nullptr; }
    // The first byte of the last sample (luma of the top-left pixel for the camera's formats).
    int LastFirstByte() const { return lastFirstByte_; }
    void ResetCounts() { samples_ = 0; wrongSamples_ = 0; }

    // Runs inside Receive, after the sample was recorded, on the delivering thread.
    std::function<void(IMediaSample*)> onReceive;
    // Set before connecting: the sink brings an allocator of surfaces this many pixels a row wider
    // than the connection's pictures (tests/support/surface_allocator.h), as a renderer of
    // surfaces does; 0: it lets the source bring the platform's allocator. Marker: what every byte
    // of a surface holds when it is handed out.
    LONG surfaceExtraPixels = 0;
    BYTE surfaceMarker = 0xEE;

private:
    friend class RecordingSinkPin;
    ~RecordingSink() = default;
    void Record(IMediaSample* sample);

    std::atomic<ULONG> references_{1};
    RecordingSinkPin pin_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;  // not counted, as the graph requires
    std::atomic<long> samples_{0};
    std::atomic<long> wrongSamples_{0};
    std::atomic<long> lastDataLength_{0};
    std::atomic<int> lastFirstByte_{-1};
};

#endif
