#include "camera/placeholder.h"

#include <objidl.h>
#include <gdiplus.h>

#include "camera/bgr_to_nv12.h"

namespace {

namespace gp = Gdiplus::DllExports;

// The process-wide picture. Written only while `loaded` is false and under `lock`; read without the
// lock once `loaded` is true (it is never written again).
struct LoadedPlaceholder {
    SRWLOCK lock = SRWLOCK_INIT;
    volatile LONG loaded = 0;
    PlaceholderPicture picture;
};
LoadedPlaceholder g_placeholder;

bool IsLoaded() { return InterlockedCompareExchange(&g_placeholder.loaded, 0, 0) != 0; }

// The module whose code this is: the camera DLL in the product, the program in a static test.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread, codecs
        started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (started_) Gdiplus::GdiplusShutdown(token_);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

class DecodedBitmap {
public:
    explicit DecodedBitmap(const wchar_t* path) {
        if (gp::GdipCreateBitmapFromFile(path, &bitmap_) != Gdiplus::Ok) bitmap_ = nullptr;
    }
    ~DecodedBitmap() {
        if (bitmap_) gp::GdipDisposeImage(bitmap_);
    }
    DecodedBitmap(const DecodedBitmap&) = delete;
    DecodedBitmap& operator=(const DecodedBitmap&) = delete;
    Gdiplus::GpBitmap* get() const { return bitmap_; }

private:
    Gdiplus::GpBitmap* bitmap_ = nullptr;
};

bool ConvertDecodedBitmap(Gdiplus::GpBitmap* bitmap, PlaceholderPicture& picture) {
    UINT width = 0, height = 0;
    if (gp::GdipGetImageWidth(bitmap, &width) != Gdiplus::Ok) width = 0;
    if (gp::GdipGetImageHeight(bitmap, &height) != Gdiplus::Ok) height = 0;
    picture.width = width;
    picture.height = height;
    // A picture without area cannot be shown; GDI+ addresses pixels with signed 32-bit values.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;

    Gdiplus::GpRect area(0, 0, INT(width), INT(height));
    Gdiplus::BitmapData locked = {};
    if (gp::GdipBitmapLockBits(bitmap, &area, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &locked) !=
        Gdiplus::Ok)
        return false;
    // GDI+ pads each row to four bytes: read the rows at the stride the lock reports.
    const bool converted = locked.Width == width && locked.Height == height &&
                           ConvertBgrToNv12(static_cast<const std::uint8_t*>(locked.Scan0), locked.Stride,
                                            width, height, picture.nv12);
    gp::GdipBitmapUnlockBits(bitmap, &locked);
    return converted;
}

}  // namespace

std::wstring PlaceholderPathBesideModule(HMODULE module) {
    // Module paths can be longer than MAX_PATH; grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return {};
    path.resize(slash + 1);
    path += kPlaceholderFileName;
    return path;
}

bool DecodePlaceholderFile(const wchar_t* path, PlaceholderPicture& picture) {
    GdiplusSession session;
    DecodedBitmap bitmap(path);
    return bitmap.get() && ConvertDecodedBitmap(bitmap.get(), picture);
}

bool LoadPlaceholderImage() {
    if (IsLoaded()) return true;
    AcquireSRWLockExclusive(&g_placeholder.lock);
    bool loaded = IsLoaded();
    if (!loaded) {
        try {
            const std::wstring path = PlaceholderPathBesideModule(ThisModule());
            loaded = !path.empty() && DecodePlaceholderFile(path.c_str(), g_placeholder.picture);
        } catch (...) {  // out of memory while building the path: no placeholder
            loaded = false;
        }
        if (loaded) InterlockedExchange(&g_placeholder.loaded, 1);
    }
    ReleaseSRWLockExclusive(&g_placeholder.lock);
    return loaded;
}

const std::uint8_t* PlaceholderFrame() { return IsLoaded() ? g_placeholder.picture.nv12.data() : nullptr; }

bool PlaceholderSize(std::uint32_t& width, std::uint32_t& height) {
    if (!IsLoaded()) return false;
    width = g_placeholder.picture.width;
    height = g_placeholder.picture.height;
    return true;
}
