// A sample allocator of the kind Windows 11's Frame Server hands a source (IMFVideoCaptureSampleAllocator,
// which Wine does not have), recording how the source initialises it and how many samples it
// takes; its samples are plain system-memory ones. It can be told to refuse initialisation.
#pragma once

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include "base/ref_counted.h"

namespace VcamTest {

class RecordingCaptureAllocator final : public Base::RefCounted<IMFVideoCaptureSampleAllocator> {
public:
    explicit RecordingCaptureAllocator(bool refuse) : refuse_(refuse) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IMFVideoSampleAllocator) ||
            IsEqualGUID(id, __uuidof(IMFVideoCaptureSampleAllocator))) {
            *out = static_cast<IMFVideoCaptureSampleAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SetDirectXManager(IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UninitializeSampleAllocator() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InitializeSampleAllocator(DWORD, IMFMediaType*) override {
        ++plainInitializations;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitializeCaptureSampleAllocator(DWORD sampleBytes, DWORD metadataBytes, DWORD alignment,
                                                               DWORD minimumSamples, IMFAttributes*,
                                                               IMFMediaType* mediaType) override {
        ++initializations;
        this->sampleBytes = sampleBytes;
        this->metadataBytes = metadataBytes;
        this->alignment = alignment;
        this->minimumSamples = minimumSamples;
        type = mediaType;
        return refuse_ ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE AllocateSample(IMFSample** sample) override {
        if (sample == nullptr) return E_POINTER;
        *sample = nullptr;
        if (refuse_ || initializations == 0) return MF_E_NOT_INITIALIZED;
        Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
        HRESULT hr = MFCreateMemoryBuffer(sampleBytes, buffer.GetAddressOf());
        Microsoft::WRL::ComPtr<IMFSample> made;
        if (SUCCEEDED(hr)) hr = MFCreateSample(made.GetAddressOf());
        if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer.Get());
        if (FAILED(hr)) return hr;
        made->SetUINT32(kMark, 1);
        ++allocations;
        *sample = made.Detach();
        return S_OK;
    }

    // What a sample from this allocator carries.
    static constexpr GUID kMark = {0x5a6b7c8d, 0x1234, 0x4321, {0x9a, 0x8b, 0x7c, 0x6d, 0x5e, 0x4f, 0x30, 0x21}};

    // Written by the source's frame loop, read after its samples arrived.
    volatile LONG initializations = 0, plainInitializations = 0, allocations = 0;
    DWORD sampleBytes = 0, metadataBytes = 0, alignment = 0, minimumSamples = 0;
    Microsoft::WRL::ComPtr<IMFMediaType> type;

private:
    ~RecordingCaptureAllocator() override = default;
    const bool refuse_;
};

}  // namespace VcamTest
