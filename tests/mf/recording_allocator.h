// A sample allocator of the kind Windows 11's Frame Server hands a source (IMFVideoCaptureSampleAllocator,
// which Wine does not have), recording how the source initialises it and how many samples it
// takes; its samples are plain system-memory ones, or the platform's 2D buffers of a picture wider
// than the type's (rows farther apart than the frame's), every byte kUnwrittenByte when handed out.
// It can be told to refuse initialisation.
#pragma once

#include "mf/mf_platform.h"

#include <wrl/client.h>

#include <cstring>

#include "base/ref_counted.h"

namespace VcamTest {

class RecordingCaptureAllocator final : public Base::RefCounted<IMFVideoCaptureSampleAllocator> {
public:
    // twoDWidth: 0 for memory buffers, else the picture width of the 2D buffers made.
    explicit RecordingCaptureAllocator(bool refuse, DWORD twoDWidth = 0) : refuse_(refuse), twoDWidth_(twoDWidth) {}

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
        HRESULT hr = twoDWidth_ != 0 ? Make2DBuffer(buffer) : MFCreateMemoryBuffer(sampleBytes, buffer.GetAddressOf());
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
    static constexpr BYTE kUnwrittenByte = 0xEE;

    // Written by the source's frame loop, read after its samples arrived.
    volatile LONG initializations = 0, plainInitializations = 0, allocations = 0;
    DWORD sampleBytes = 0, metadataBytes = 0, alignment = 0, minimumSamples = 0;
    Microsoft::WRL::ComPtr<IMFMediaType> type;

private:
    ~RecordingCaptureAllocator() override = default;
    // A 2D buffer of the type's layout and height, twoDWidth_ pixels wide, every byte unwritten.
    HRESULT Make2DBuffer(Microsoft::WRL::ComPtr<IMFMediaBuffer>& buffer) {
        GUID subtype = GUID_NULL;
        UINT32 width = 0, height = 0;
        HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
        if (SUCCEEDED(hr)) hr = MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height);
        if (SUCCEEDED(hr)) hr = MFCreate2DMediaBuffer(twoDWidth_, height, subtype.Data1, FALSE, buffer.GetAddressOf());
        Microsoft::WRL::ComPtr<IMF2DBuffer2> planes;
        if (SUCCEEDED(hr)) hr = buffer.As(&planes);
        BYTE *scanline0 = nullptr, *start = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        if (SUCCEEDED(hr)) hr = planes->Lock2DSize(MF2DBuffer_LockFlags_Write, &scanline0, &pitch, &start, &length);
        if (FAILED(hr)) return hr;
        std::memset(start, kUnwrittenByte, length);
        return planes->Unlock2D();
    }

    const bool refuse_;
    const DWORD twoDWidth_;
};

}  // namespace VcamTest
