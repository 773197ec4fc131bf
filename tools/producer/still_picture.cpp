/*
 * Turns a picture file into a single NV12 frame: the file is read and checked, decoded by GDI+,
 * brought to an even size, locked as 24-bit pixels and converted. The size comes from the options
 * when --size was given; otherwise the picture decides and its size is written back into the
 * options, so callers must read width and height after the call. Each failing step fills the error
 * text and returns false.
 */
#include "tools/producer/still_picture.h"

#include <windows.h>

#include <algorithm>

#include "base/gdiplus_session.h"
#include "camera/picture_file_read.h"
#include "kernels/bgr_to_nv12.h"
#include "sdk/vcam_feed_layout.h"
#include "tools/producer/wide_text.h"

namespace {

namespace gp = Gdiplus::DllExports;

// Draws the whole source over the whole target. Mirrored tiling at the edges keeps the bicubic
// filter from blending the border with transparent black.
bool ScaleInto(Gdiplus::GpBitmap* source, UINT sourceWidth, UINT sourceHeight, Gdiplus::GpBitmap* target,
               int width, int height) {
    // The graphics object draws into the target bitmap and must be deleted on each path after this
    // point.
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp::GdipGetImageGraphicsContext(target, &graphics) != Gdiplus::Ok) return false;
    Gdiplus::GpImageAttributes* attributes = nullptr;
    gp::GdipCreateImageAttributes(&attributes);
    // Attributes are optional: if they could not be created, null is passed on and the picture is
    // drawn without mirrored edges.
    if (attributes)
        gp::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
    gp::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
    // Samples at pixel centres; the default offset would shift the scaled picture by half a pixel.
    gp::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
    const bool drawn =
        gp::GdipDrawImageRectRectI(graphics, source, 0, 0, width, height, 0, 0,
                                   static_cast<INT>(sourceWidth), static_cast<INT>(sourceHeight),
                                   Gdiplus::UnitPixel, attributes, nullptr, nullptr) == Gdiplus::Ok;
    if (attributes) gp::GdipDisposeImageAttributes(attributes);
    gp::GdipDeleteGraphics(graphics);
    return drawn;
}

}  // namespace

bool LoadStillPicture(ProducerOptions& options, std::vector<std::uint8_t>& nv12, std::string& error) {
    // Declared first and so destroyed last: the bitmaps below must be gone before GDI+ shuts down.
    const Base::GdiplusSession session;
    if (!session.Started()) {
        error = "GDI+ is not available to decode " + options.path;
        return false;
    }
    const std::wstring path = WideFromUtf8(options.path);
    // Tested separately so that a missing or unreachable file is reported with the system's own
    // reason.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "cannot open " + options.path + ": " + SystemMessage(GetLastError());
        return false;
    }
    // The header's size is checked before anything is decoded: the decoder would allocate the whole
    // picture a few bytes of header ask for.
    const PictureFileRead file = ReadPictureFile(path.c_str());
    if (!file.Usable()) {
        error = "cannot use " + options.path + " as a picture: " + DescribePictureFileRead(file);
        return false;
    }
    Base::GdiplusBitmap picture;
    if (!picture.DecodeBytes(file.bytes.data(), file.bytes.size())) {
        error = "cannot decode " + options.path + " as a picture";
        return false;
    }
    UINT width = 0, height = 0;
    gp::GdipGetImageWidth(picture.Get(), &width);
    gp::GdipGetImageHeight(picture.Get(), &height);

    // Lives at function scope because pixels may point at its bitmap until the unlock at the end.
    Base::GdiplusBitmap scaled;
    Gdiplus::GpBitmap* pixels = picture.Get();
    if (options.sizeGiven) {
        // A picture already at the requested size is used as it is. Otherwise it is stretched to
        // fill the frame, without keeping its proportions.
        if (width != static_cast<UINT>(options.width) || height != static_cast<UINT>(options.height)) {
            if (gp::GdipCreateBitmapFromScan0(options.width, options.height, 0, PixelFormat24bppRGB,
                                              nullptr, scaled.Receive()) != Gdiplus::Ok ||
                !ScaleInto(picture.Get(), width, height, scaled.Get(), options.width, options.height)) {
                error = "cannot scale " + options.path + " to " + std::to_string(options.width) + "x" +
                        std::to_string(options.height);
                return false;
            }
            pixels = scaled.Get();
        }
    } else {
        // Clearing the lowest bit rounds down to even: 641x481 becomes 640x480.
        const UINT evenWidth = width & ~1u, evenHeight = height & ~1u;
        // Capping at 1 << 30 keeps the casts to int32 positive, and a capped side is still far
        // above the limit, so it is refused as too large.
        if (vcam_feed_check_format(static_cast<std::int32_t>(std::min<UINT>(evenWidth, 1u << 30)),
                                   static_cast<std::int32_t>(std::min<UINT>(evenHeight, 1u << 30)),
                                   VCAM_MIN_FRAME_INTERVAL) != VCAM_FEED_OK) {
            error = options.path + " is " + std::to_string(width) + "x" + std::to_string(height) +
                    ": pictures below 2x2 or above 16384x16384 need --size";
            return false;
        }
        options.width = static_cast<std::int32_t>(evenWidth);
        options.height = static_cast<std::int32_t>(evenHeight);
    }

    // Starts at the top left, so for an odd picture the last column or row falls outside the lock
    // and is dropped.
    Gdiplus::GpRect rect(0, 0, options.width, options.height);
    Gdiplus::BitmapData data{};
    // GDI+ converts to 24-bit pixels while locking, whatever the bitmap's own format; in memory
    // the bytes run B, G, R.
    if (gp::GdipBitmapLockBits(pixels, &rect, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &data) !=
        Gdiplus::Ok) {
        error = "cannot read the pixels of " + options.path;
        return false;
    }
    // The stride is passed along because rows are padded to 4 bytes: 642 pixels take 1926 bytes
    // but 1928 per row.
    const bool converted =
        ConvertBgrToNv12(static_cast<const std::uint8_t*>(data.Scan0), data.Stride,
                         static_cast<std::uint32_t>(options.width),
                         static_cast<std::uint32_t>(options.height), nv12);
    // Unlocked whether or not the conversion worked, and only after it, since Scan0 is valid only
    // while locked.
    gp::GdipBitmapUnlockBits(pixels, &data);
    if (!converted) error = "cannot convert " + options.path + " to NV12";
    return converted;
}
