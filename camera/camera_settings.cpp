#include "camera/camera_settings.h"

bool IsUsableFrameSize(int32_t width, int32_t height) {
    // The sign tests are needed besides the parity tests, since 0 and -2 are even too.
    return width > 0 && height > 0 && width <= kMaxFrameDimension && height <= kMaxFrameDimension &&
           width % 2 == 0 && height % 2 == 0;
}

bool IsUsableFrameInterval(int64_t frameInterval) {
    return frameInterval >= kMinFrameInterval && frameInterval <= kMaxFrameInterval;
}

bool IsUsableCameraSettings(const CameraSettings& settings) {
    return IsUsableFrameSize(settings.width, settings.height) && IsUsableFrameInterval(settings.frameInterval);
}

bool IsOfferableFrameSize(int32_t width, int32_t height) {
    return IsUsableFrameSize(width, height) && width <= kMaxOfferedDimension && height <= kMaxOfferedDimension;
}

bool IsOfferableCameraSettings(const CameraSettings& settings) {
    return IsOfferableFrameSize(settings.width, settings.height) && IsUsableFrameInterval(settings.frameInterval);
}
