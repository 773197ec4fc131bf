// Publishing the applications' own pictures: each call converts or copies one frame of the feed's
// size with the pixel kernels straight into the next slot, then publishes it. C++ inside, C calls
// outside (sdk/vcam_feed.h); nothing here throws or needs the C++ runtime library.
#include "sdk/vcam_feed.h"

#include "kernels/to_nv12.h"

namespace {

// The feed's next slot as the target of a conversion, with the feed's size.
struct Slot {
    std::int32_t width = 0, height = 0;
    Nv12Target target;
};

bool NextSlot(VcamFeed* feed, Slot& slot) {
    if (vcam_feed_get_format(feed, &slot.width, &slot.height, nullptr) != VCAM_FEED_OK) return false;
    std::uint8_t* frame = vcam_feed_frame_buffer(feed);
    const std::ptrdiff_t width = slot.width;
    slot.target = {{frame, width}, {frame + width * slot.height, width}};
    return true;
}

// A plane's stride, 0 meaning packed rows of rowBytes.
SourcePlane Plane(const std::uint8_t* top, std::int32_t stride, std::ptrdiff_t rowBytes) {
    return {top, stride == 0 ? rowBytes : std::ptrdiff_t(stride)};
}

// Publishes the slot once the conversion has filled it; a refused one leaves everything as it was.
int Published(VcamFeed* feed, bool converted) {
    return converted ? vcam_feed_publish_buffer(feed) : VCAM_FEED_ERROR_ARGUMENT;
}

}  // namespace

extern "C" {

int VCAM_FEED_CALL vcam_feed_publish_nv12(VcamFeed* feed, const std::uint8_t* y, std::int32_t y_stride,
                                          const std::uint8_t* uv, std::int32_t uv_stride) {
    Slot s;
    if (!NextSlot(feed, s)) return VCAM_FEED_ERROR_ARGUMENT;
    return Published(feed, CopyNv12(Plane(y, y_stride, s.width), Plane(uv, uv_stride, s.width), s.width, s.height,
                                    s.target));
}

int VCAM_FEED_CALL vcam_feed_publish_i420(VcamFeed* feed, const std::uint8_t* y, std::int32_t y_stride,
                                          const std::uint8_t* u, std::int32_t u_stride, const std::uint8_t* v,
                                          std::int32_t v_stride) {
    Slot s;
    if (!NextSlot(feed, s)) return VCAM_FEED_ERROR_ARGUMENT;
    const std::ptrdiff_t half = s.width / 2;
    return Published(feed, ConvertI420ToNv12(Plane(y, y_stride, s.width), Plane(u, u_stride, half),
                                             Plane(v, v_stride, half), s.width, s.height, s.target));
}

int VCAM_FEED_CALL vcam_feed_publish_bgra(VcamFeed* feed, const std::uint8_t* pixels, std::int32_t stride) {
    Slot s;
    if (!NextSlot(feed, s)) return VCAM_FEED_ERROR_ARGUMENT;
    return Published(feed, ConvertBgraToNv12(Plane(pixels, stride, 4 * std::ptrdiff_t(s.width)), s.width, s.height,
                                             s.target));
}

int VCAM_FEED_CALL vcam_feed_publish_bgr24(VcamFeed* feed, const std::uint8_t* pixels, std::int32_t stride) {
    Slot s;
    if (!NextSlot(feed, s)) return VCAM_FEED_ERROR_ARGUMENT;
    return Published(feed, ConvertBgr24ToNv12(Plane(pixels, stride, 3 * std::ptrdiff_t(s.width)), s.width,
                                              s.height, s.target));
}

}  // extern "C"
