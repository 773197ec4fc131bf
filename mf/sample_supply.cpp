/*
 * Supplies the samples that frames are written into. Prepare settles the source for a run: the
 * offered allocator, else one created here, else none. Next then draws on that choice, building
 * each sample by hand when there is no allocator, from the format Prepare stored.
 */
#include "mf/sample_supply.h"

#include "mf/media_types.h"

using Microsoft::WRL::ComPtr;

namespace {

// Samples an allocator keeps for the stream: enough for a pipeline that holds a few frames while
// the next ones are written.
constexpr DWORD kAllocatorSamples = 8;

// Asks for the most specific interface first. The first one found decides: its failure is
// returned, and the simpler ones are not tried.
HRESULT InitializeAllocator(IMFVideoSampleAllocator* allocator, IMFMediaType* type, const FrameFormat& format) {
    ComPtr<IMFVideoCaptureSampleAllocator> capture;
    if (SUCCEEDED(allocator->QueryInterface(__uuidof(IMFVideoCaptureSampleAllocator),
                                            reinterpret_cast<void**>(capture.GetAddressOf()))))
        return capture->InitializeCaptureSampleAllocator(DWORD(FrameBytes(format)), 0, 0, kAllocatorSamples,
                                                         nullptr, type);
    ComPtr<IMFVideoSampleAllocatorEx> extended;
    if (SUCCEEDED(allocator->QueryInterface(__uuidof(IMFVideoSampleAllocatorEx),
                                            reinterpret_cast<void**>(extended.GetAddressOf()))))
        return extended->InitializeSampleAllocatorEx(kAllocatorSamples, kAllocatorSamples, nullptr, type);
    return allocator->InitializeSampleAllocator(kAllocatorSamples, type);
}

}  // namespace

void SampleSupply::Prepare(IUnknown* allocator, IMFMediaType* type, const FrameFormat& format) {
    format_ = format;
    // Dropped first, so that if everything below fails Next builds samples by hand instead of
    // using an allocator set up for the previous format.
    allocator_.Reset();
    ComPtr<IMFVideoSampleAllocator> video;
    if (allocator != nullptr &&
        SUCCEEDED(allocator->QueryInterface(__uuidof(IMFVideoSampleAllocator),
                                            reinterpret_cast<void**>(video.GetAddressOf()))) &&
        SUCCEEDED(InitializeAllocator(video.Get(), type, format))) {
        allocator_ = video;
        return;
    }
    ComPtr<IMFVideoSampleAllocatorEx> own;
    // Initial and maximum counts are both 8, so the pool does not grow. Failure is not reported;
    // it just leaves the allocator empty.
    if (SUCCEEDED(MFCreateVideoSampleAllocatorEx(__uuidof(IMFVideoSampleAllocatorEx),
                                                 reinterpret_cast<void**>(own.GetAddressOf()))) &&
        SUCCEEDED(own->InitializeSampleAllocatorEx(kAllocatorSamples, kAllocatorSamples, nullptr, type)))
        allocator_ = own;
}

void SampleSupply::Reset() { allocator_.Reset(); }

HRESULT SampleSupply::Next(IMFSample** sample) {
    *sample = nullptr;
    // An allocator's failure goes straight to the caller, with no fallback to a handmade sample:
    // with all 8 samples still held downstream, a ninth call fails.
    if (allocator_) return allocator_->AllocateSample(sample);

    // For these video subtypes the GUID's first field is the FourCC that MFCreate2DMediaBuffer
    // takes.
    const GUID subtype = SubtypeOf(format_.layout);
    ComPtr<IMFMediaBuffer> buffer;
    // A 2D buffer is what system-memory frames of these layouts are meant to live in; a plain
    // buffer of the frame's bytes where the system cannot make one.
    HRESULT hr = MFCreate2DMediaBuffer(DWORD(format_.width), DWORD(format_.height), subtype.Data1, FALSE,
                                       buffer.GetAddressOf());
    if (FAILED(hr)) hr = MFCreateMemoryBuffer(DWORD(FrameBytes(format_)), buffer.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IMFSample> made;
    hr = MFCreateSample(made.GetAddressOf());
    // The sample takes its own reference to the buffer, which outlives the local pointer.
    if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer.Get());
    if (FAILED(hr)) return hr;
    *sample = made.Detach();
    return S_OK;
}
