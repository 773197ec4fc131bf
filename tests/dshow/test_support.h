// Test doubles for the DirectShow framework tests: a concrete source filter standing in for the
// camera, and recording fakes for what Wine's own objects cannot show (a downstream pin that
// refuses, call orders, reference counts).
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/output_filter.h"
#include "dshow/output_pin.h"
#include "tests/support/com_apartment.h"
#include "tests/support/recorded_sample.h"

namespace DShowTest {

using Microsoft::WRL::ComPtr;

// The concrete filter the tests use in place of the camera; counts its destructions.
class TestSource : public DShow::OutputFilter {
public:
    static std::atomic<int> destroyed;

    TestSource(DShow::VideoFormat code = DShow::VideoFormat::NV12, int32_t width = 1920,
               int32_t height = 1080, REFERENCE_TIME interval = 333333, const wchar_t* name = L"Test Source")
        : OutputFilter(code, width, height, interval), name_(name) {}
    ~TestSource() override { ++destroyed; }
    const wchar_t* FilterName() const override { return name_.c_str(); }

    // A new source holding one reference, as the camera's factory hands it out.
    static ComPtr<TestSource> Create(DShow::VideoFormat code = DShow::VideoFormat::NV12, int32_t width = 1920,
                                     int32_t height = 1080, REFERENCE_TIME interval = 333333) {
        return ComPtr<TestSource>(new TestSource(code, width, height, interval));
    }

private:
    std::wstring name_;
};

// Takes over the creator's reference of a new fake (mingw-w64's ComPtr::Attach adds a reference
// of its own, unlike the Windows SDK's).
template <class T>
ComPtr<T> Adopt(T* created) {
    ComPtr<T> held(created);
    created->Release();
    return held;
}

// The current reference count of a COM object, read by adding and dropping one.
template <class T>
ULONG RefCountOf(T* object) {
    object->AddRef();
    return object->Release();
}

// A thread-safe list of the calls the fakes saw, in order.
class CallLog {
public:
    void Add(std::string call) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> calls;
        calls.swap(calls_);
        return calls;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Base of the fakes: one interlocked count, starting at 1 (the creating test holds it).
class FakeUnknownBase {
protected:
    volatile LONG refs_ = 1;
    ULONG AddRefImpl() { return ULONG(InterlockedIncrement(&refs_)); }
    template <class Self>
    ULONG ReleaseImpl(Self* self) {
        const LONG count = InterlockedDecrement(&refs_);
        if (count == 0) delete self;
        return ULONG(count);
    }

public:
    virtual ~FakeUnknownBase() = default;
};

// A reference clock on the performance counter.
class FakeClock : public IReferenceClock, public FakeUnknownBase {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(this); }
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

// A filter graph that only is one (for JoinFilterGraph and QueryFilterInfo).
class FakeGraph : public IFilterGraph, public FakeUnknownBase {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(this); }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
};

// An allocator that logs its calls and passes them to Wine's memory allocator, or refuses some.
class RecordingAllocator : public IMemAllocator, public FakeUnknownBase {
public:
    explicit RecordingAllocator(CallLog& log);
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(this); }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* wanted, ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                           DWORD flags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

    IMemAllocator* platform() const { return platform_.Get(); }

    HRESULT setPropertiesResult = S_OK;  // a failure here refuses without reaching the platform
    HRESULT commitResult = S_OK;
    LONG bufferSizeAtLeast = 0;  // buffers are made at least this large (a renderer's own surfaces)
    // Runs on every buffer the platform hands out (a renderer attaching a media type to it).
    std::function<void(IMediaSample*)> onGetBuffer;
    std::string name = "Allocator";

private:
    CallLog& log_;
    ComPtr<IMemAllocator> platform_;
};

// A downstream input pin that records its calls and can be told to refuse any of them. It stays
// apart from tests/support's RecordingSink, a whole sink filter for Wine's graphs: this one is a
// lone pin for the framework's unit tests, with a call log and a switch for every refusal. The
// record of a received sample is the one both keep (tests/support/recorded_sample.h).
class RecordingInputPin : public IPin, public IMemInputPin, public FakeUnknownBase {
public:
    explicit RecordingInputPin(CallLog& log);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(this); }

    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mediaType) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample**, long, long*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    // Behaviour
    bool offersMemInputPin = true;
    HRESULT receiveConnectionResult = S_OK;
    GUID acceptedSubtype = GUID_NULL;  // not null: ReceiveConnection takes this subtype alone
    HRESULT queryAcceptResult = S_OK;
    HRESULT getAllocatorResult = S_OK;  // with S_OK, gives `allocator` (a RecordingAllocator)
    HRESULT requirementsResult = E_NOTIMPL;
    ALLOCATOR_PROPERTIES requirements{};
    HRESULT receiveResult = S_OK;
    HRESULT notifyResult = S_OK;       // a failure refuses every allocator
    bool refusesItsOwnAllocator = false;  // NotifyAllocator refuses the one GetAllocator gave
    // Runs inside Receive, after the sample was recorded.
    std::function<void(IMediaSample*)> onReceive;
    ComPtr<RecordingAllocator> allocator;

    // What it saw
    std::vector<VcamTest::RecordedSample> received;  // guarded by receivedMutex
    std::mutex receivedMutex;
    DShow::MediaType proposed;  // the media type of the last ReceiveConnection
    ComPtr<IMemAllocator> notified;
    BOOL notifiedReadOnly = TRUE;

private:
    CallLog& log_;
    ComPtr<IPin> connector_;
};

// A fresh test source with its pin and a recording downstream pin, in a COM apartment: the
// fixture of the framework's object tests.
class SourceTest : public testing::Test {
protected:
    void SetUp() override {
        Disconnect();  // a table of cases starts each case afresh
        log_.Take();
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
        source_ = TestSource::Create();
        pin_ = source_->Pin();
        downstream_ = Adopt(new RecordingInputPin(log_));
    }

    void TearDown() override { Disconnect(); }

    // Both sides let go of each other: connected pins hold each other's filter. A test that let
    // go of the source took care of its pin (pin_ is not a reference and may be gone with it).
    void Disconnect() {
        if (source_ && pin_) pin_->Disconnect();
        if (downstream_) downstream_->Disconnect();
    }

    // Connected and running (which pauses first): the allocator is committed and frames flow.
    void Stream() {
        ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
        ASSERT_EQ(source_->Run(0), S_OK);
        log_.Take();
    }

    VcamTest::ComApartment com_;
    CallLog log_;
    ComPtr<TestSource> source_;
    DShow::OutputPin* pin_ = nullptr;
    ComPtr<RecordingInputPin> downstream_;
};

// A video media type proposed by a client: (code, width, height, interval) built the framework's way.
DShow::MediaType VideoType(DShow::VideoFormat code, int32_t width, int32_t height, REFERENCE_TIME interval);

// Subtype, size and interval of a media type, for messages and comparisons.
std::string Describe(const AM_MEDIA_TYPE& mediaType);

// "SetProperties(buffers,size,align,prefix)"
std::string PropertiesText(const ALLOCATOR_PROPERTIES& p);

}  // namespace DShowTest
