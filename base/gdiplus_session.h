// GDI+ for a scope: the session that must be open while GDI+ is used, and the owner of a bitmap it
// decodes or creates. Flat API only, so that no GDI+ C++ classes (and their operator new) come in.
#ifndef VCAM_BASE_GDIPLUS_SESSION_H
#define VCAM_BASE_GDIPLUS_SESSION_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include <objidl.h>
#include <gdiplus.h>

namespace Base {

class GdiplusSession {
public:
    GdiplusSession();  // version 1, no debug callback, GDI+'s own background thread, its codecs
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    // False when GDI+ could not start: nothing of it may be used then.
    bool Started() const { return started_; }

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

// Disposes of the bitmap it holds; used only within a GdiplusSession.
class GdiplusBitmap {
public:
    GdiplusBitmap() = default;
    ~GdiplusBitmap();
    GdiplusBitmap(const GdiplusBitmap&) = delete;
    GdiplusBitmap& operator=(const GdiplusBitmap&) = delete;

    // The picture in the file, decoded; false (and nothing held) when GDI+ cannot decode it.
    bool Decode(const wchar_t* path);
    // The picture in these bytes (a whole file's, copied for the decoder); false (and nothing
    // held) when GDI+ cannot decode them.
    bool DecodeBytes(const std::uint8_t* bytes, std::size_t count);
    // For a flat-API function that creates a bitmap: disposes of what it holds first.
    Gdiplus::GpBitmap** Receive();
    Gdiplus::GpBitmap* Get() const { return bitmap_; }

private:
    void Reset();
    Gdiplus::GpBitmap* bitmap_ = nullptr;
};

}  // namespace Base

#endif
