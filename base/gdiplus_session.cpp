/*
 * Pairs GDI+ startup with shutdown and holds at most one bitmap, disposing of the old one before
 * another is received.
 */
#include "base/gdiplus_session.h"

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

Gdiplus::GpBitmap** GdiplusBitmap::Receive() {
    Reset();
    return &bitmap_;
}

}  // namespace Base
