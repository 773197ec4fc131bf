#include "camera/placeholder.h"

#include "base/gdiplus_session.h"
#include "base/module_path.h"
#include "camera/picture_file_read.h"
#include "kernels/bgr_to_nv12.h"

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

bool ConvertDecodedBitmap(Gdiplus::GpBitmap* bitmap, const PictureFileCheck& header, PlaceholderPicture& picture) {
    UINT width = 0, height = 0;
    if (gp::GdipGetImageWidth(bitmap, &width) != Gdiplus::Ok) width = 0;
    if (gp::GdipGetImageHeight(bitmap, &height) != Gdiplus::Ok) height = 0;
    picture.width = width;
    picture.height = height;
    // The decoder must have decoded the picture the header described, and nothing larger.
    if (width == 0 || height == 0 || width != header.width || height != header.height) return false;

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
    const std::wstring folder = Base::ModuleFolder(module);
    if (folder.empty()) return {};
    return folder + L"\\" + kPlaceholderFileName;
}

bool DecodePlaceholderFile(const wchar_t* path, PlaceholderPicture& picture) {
    // Only a picture whose header says a size the camera can hold is given to the decoder, and the
    // decoder is given the very bytes that were checked.
    const PictureFileRead file = ReadPictureFile(path);
    if (!file.Usable()) return false;
    const Base::GdiplusSession session;
    Base::GdiplusBitmap bitmap;
    return session.Started() && bitmap.DecodeBytes(file.bytes.data(), file.bytes.size()) &&
           ConvertDecodedBitmap(bitmap.Get(), file.check, picture);
}

bool LoadPlaceholderImage() {
    if (IsLoaded()) return true;
    AcquireSRWLockExclusive(&g_placeholder.lock);
    bool loaded = IsLoaded();
    if (!loaded) {
        try {
            const std::wstring path = PlaceholderPathBesideModule(Base::ThisModule());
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

PlaceholderView LoadPlaceholderView() {
    std::uint32_t width = 0, height = 0;
    if (!LoadPlaceholderImage() || !PlaceholderSize(width, height)) return PlaceholderView{};
    return PlaceholderView{PlaceholderFrame(), std::int32_t(width), std::int32_t(height)};
}
