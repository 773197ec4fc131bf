#include "mf/stream_formats.h"

#include <numeric>

#include "camera/format_menu.h"

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

}  // namespace

std::vector<FrameFormat> StreamFormatList(const CameraSettings& defaults, const CameraSettings& resolved) {
    const std::vector<FrameFormat> menu =
        FormatMenu(std::vector<FrameLayout>(std::begin(kStreamLayouts), std::end(kStreamLayouts)), defaults, resolved);
    // A media type states a ratio, not an interval: two intervals of one ratio (333333 and 333334
    // are both 30 / 1) would be two types no application could tell apart, and only the first
    // could ever be chosen. The first stays.
    std::vector<FrameFormat> list;
    for (const FrameFormat& entry : menu) {
        FrameFormat same;
        if (!FindStreamFormat(list, entry.layout, entry.width, entry.height, FrameRateOf(entry.frameInterval), same))
            list.push_back(entry);
    }
    return list;
}

FrameFormat InitialStreamFormat(const CameraSettings& resolved) {
    return {FrameLayout::Nv12, resolved.width, resolved.height, resolved.frameInterval};
}

std::int64_t FrameIntervalOf(FrameRate rate) {
    if (rate.numerator == 0 || rate.denominator == 0) return 0;
    // Adding half the numerator rounds to nearest: 30000/1001 gives 333667, where plain division
    // would give 333666.
    return (kUnitsPerSecond * std::int64_t{rate.denominator} + rate.numerator / 2) / rate.numerator;
}

FrameRate FrameRateOf(std::int64_t frameInterval) {
    if (frameInterval <= 0) return {};
    // Whole rates are tried first. 333333 gives 30/1 at once; 333667 also rounds to 30, but 30/1
    // yields 333333, so the second pass settles on 30000/1001.
    for (std::int64_t denominator : {1, 1001}) {
        const std::int64_t numerator = (kUnitsPerSecond * denominator + frameInterval / 2) / frameInterval;
        // An interval above two seconds rounds to 0 over denominator 1, which would divide by zero
        // below.
        if (numerator <= 0 || numerator > INT32_MAX) continue;
        // The interval of n / d is 10^7 d / n, truncated (10000000 / 30 = 333333, the camera's own
        // way of writing 30 frames per second) or rounded (333667 for 30000 / 1001): either names
        // the ratio.
        const std::int64_t units = kUnitsPerSecond * denominator;
        const std::int64_t truncated = units / numerator;
        const bool exact = truncated == frameInterval ||
                           (truncated + 1 == frameInterval && units % numerator != 0);
        if (exact) return {std::uint32_t(numerator), std::uint32_t(denominator)};
    }
    // Reached when neither denominator reproduces the interval: 15000000 has divisor 5000000 and
    // becomes 2/3.
    const std::int64_t divisor = std::gcd(kUnitsPerSecond, frameInterval);
    const std::int64_t denominator = frameInterval / divisor;
    if (denominator > INT32_MAX) return {};  // beyond any interval the camera accepts
    return {std::uint32_t(kUnitsPerSecond / divisor), std::uint32_t(denominator)};
}

bool FindStreamFormat(const std::vector<FrameFormat>& list, FrameLayout layout, std::int32_t width,
                      std::int32_t height, FrameRate rate, FrameFormat& found) {
    for (const FrameFormat& entry : list) {
        if (entry.layout == layout && entry.width == width && entry.height == height &&
            FrameRateOf(entry.frameInterval) == rate) {
            found = entry;
            return true;
        }
    }
    return false;
}

std::int32_t StreamStride(const FrameFormat& format) {
    return format.layout == FrameLayout::Yuy2 ? format.width * 2 : format.width;
}
