/*
 * Wraps the platform's memory allocator so that its buffers hold rows extraPixels wider than the
 * connection's and go out filled with the marker byte and tagged with a media type of that stride.
 * The constructor works out the layout and that type once, and SetProperties and GetBuffer draw on
 * them. Check Valid before other calls, since the forwarding methods use platform_ without a null
 * test.
 */
#include "tests/support/surface_allocator.h"

#include <algorithm>
#include <cstring>

SurfaceAllocator::SurfaceAllocator(const AM_MEDIA_TYPE& connection, LONG extraPixels, BYTE marker) : marker_(marker) {
    DShow::VideoFormat code;
    const BITMAPINFOHEADER* header = DShow::BitmapHeaderOf(&connection);
    if (!header || !DShow::VideoFormatOf(&connection, code) ||
        !DShow::StridedLayoutOf(code, header->biWidth, std::abs(header->biHeight), header->biWidth + extraPixels, layout_) ||
        FAILED(surfaceType_.CopyFrom(connection))) {
        // Leaves platform_ null, so Valid answers false.
        return;
    }
    auto* surface = reinterpret_cast<VIDEOINFOHEADER*>(surfaceType_.pbFormat);
    surface->bmiHeader.biWidth += extraPixels;
    surface->bmiHeader.biSizeImage = DWORD(layout_.bytes);
    surfaceType_.lSampleSize = ULONG(layout_.bytes);
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(platform_.GetAddressOf()))))
        surfaceType_.Reset();
}

HRESULT SurfaceAllocator::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
        *out = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG SurfaceAllocator::Release() {
    // The count starts at 1 for the creator, so the object must come from new. The result is kept
    // in a local because no member may be read after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT SurfaceAllocator::SetProperties(ALLOCATOR_PROPERTIES* wanted, ALLOCATOR_PROPERTIES* actual) {
    if (wanted == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES made = *wanted;
    made.cbBuffer = std::max<LONG>(made.cbBuffer, LONG(layout_.bytes));  // a surface holds the wider rows
    return platform_->SetProperties(&made, actual);
}

HRESULT SurfaceAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) { return platform_->GetProperties(properties); }

HRESULT SurfaceAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) {
    const HRESULT hr = platform_->GetBuffer(sample, start, stop, flags);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    // Fills the buffer's whole size, row padding included, before the source sees it.
    if (SUCCEEDED((*sample)->GetPointer(&data)) && data) std::memset(data, marker_, size_t((*sample)->GetSize()));
    (*sample)->SetMediaType(&surfaceType_);
    return hr;
}
