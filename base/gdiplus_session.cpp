#include "base/gdiplus_session.h"

#include <cstring>

namespace Base {

namespace gp = Gdiplus::DllExports;

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession() {
    if (started_) Gdiplus::GdiplusShutdown(token_);
}

GdiplusBitmap::~GdiplusBitmap() { Reset(); }

void GdiplusBitmap::Reset() {
    if (bitmap_) gp::GdipDisposeImage(bitmap_);
    bitmap_ = nullptr;
}

bool GdiplusBitmap::Decode(const wchar_t* path) {
    // Receive() has already disposed of the old bitmap; the null drops whatever a failed call
    // wrote.
    if (gp::GdipCreateBitmapFromFile(path, Receive()) != Gdiplus::Ok) bitmap_ = nullptr;
    return bitmap_ != nullptr;
}

bool GdiplusBitmap::DecodeBytes(const std::uint8_t* bytes, std::size_t count) {
    Reset();
    // A stream over global memory of its own (ole32, which every host has loaded already): the
    // stream frees it when GDI+ lets go of the stream.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, count);
    if (memory == nullptr) return false;
    if (void* copy = GlobalLock(memory)) {
        std::memcpy(copy, bytes, count);
        GlobalUnlock(memory);
    } else {
        GlobalFree(memory);
        return false;
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return false;
    }
    if (gp::GdipCreateBitmapFromStream(stream, &bitmap_) != Gdiplus::Ok) bitmap_ = nullptr;
    stream->Release();  // GDI+ keeps its own reference for as long as the bitmap reads from it
    return bitmap_ != nullptr;
}

Gdiplus::GpBitmap** GdiplusBitmap::Receive() {
    Reset();
    return &bitmap_;
}

}  // namespace Base
