// A renderer's allocator as VMR-9 and the EVR are one on Windows: its buffers are surfaces whose
// rows lie farther apart than the picture is wide, and each buffer it hands out carries the
// connection's media type at that stride (biWidth the stride in pixels), so that the source writes
// the frame into the surface in place. Wine's renderers never do this; this one stands in for
// them, over Wine's memory allocator. Every buffer is filled with a marker byte when handed out, so
// that a test sees which bytes the source wrote.
#ifndef VCAM_TESTS_SUPPORT_SURFACE_ALLOCATOR_H
#define VCAM_TESTS_SUPPORT_SURFACE_ALLOCATOR_H

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>

#include "dshow/sample_layout.h"
#include "dshow/video_formats.h"

class SurfaceAllocator final : public IMemAllocator {
public:
    // For frames of the connection's format, in surfaces extraPixels wider; Valid tells whether that
    // layout and Wine's allocator could be had.
    SurfaceAllocator(const AM_MEDIA_TYPE& connection, LONG extraPixels, BYTE marker);
    bool Valid() const { return platform_ && surfaceType_.pbFormat != nullptr; }
    // The surfaces' layout: their row pitch and the bytes a frame takes in them.
    const DShow::StridedLayout& Layout() const { return layout_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* wanted, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override { return platform_->Commit(); }
    HRESULT STDMETHODCALLTYPE Decommit() override { return platform_->Decommit(); }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override { return platform_->ReleaseBuffer(sample); }

private:
    ~SurfaceAllocator() = default;

    std::atomic<ULONG> references_{1};
    Microsoft::WRL::ComPtr<IMemAllocator> platform_;
    DShow::MediaType surfaceType_;
    DShow::StridedLayout layout_;
    BYTE marker_;
};

#endif
