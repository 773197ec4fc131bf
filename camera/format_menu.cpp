/*
 * Offers candidate settings to one Menu in order of preference and takes the finished list out at
 * the end. Menu::Add drops repeats and settings that cannot be offered, so FormatMenu only has to
 * get the order of its calls right.
 */
#include "camera/format_menu.h"

#include <algorithm>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

// The common sizes, smallest first, as real cameras list them.
constexpr CameraSettings kCommonSizes[] = {{640, 480, 0}, {1280, 720, 0}, {1920, 1080, 0}};

class Menu {
public:
    explicit Menu(const std::vector<FrameLayout>& layouts) : layouts_(layouts) {}

    // Every layout at the settings, unless those settings are listed already or cannot be offered.
    void Add(const CameraSettings& settings) {
        if (layouts_.empty() || !IsOfferableCameraSettings(settings) || Listed(settings)) return;
        for (FrameLayout layout : layouts_)
            formats_.push_back(FrameFormat{layout, settings.width, settings.height, settings.frameInterval});
    }

    std::vector<FrameFormat> Take() { return std::move(formats_); }

private:
    // Intervals are compared exactly, so 166667 and 166833 make separate entries. Layouts need no
    // comparison because Add lists them all together.
    bool Listed(const CameraSettings& settings) const {
        return std::any_of(formats_.begin(), formats_.end(), [&](const FrameFormat& format) {
            return format.width == settings.width && format.height == settings.height &&
                   format.frameInterval == settings.frameInterval;
        });
    }

    // Held by reference: the caller's vector must outlive the Menu.
    const std::vector<FrameLayout>& layouts_;
    std::vector<FrameFormat> formats_;
};

}  // namespace

// Example: 166833 gives 119 * 166833 = 19853127 and 121 * 166833 = 20186793, which enclose
// 20000000, so it counts as 60.
bool IsSixtyFramesInterval(std::int64_t frameInterval) {
    if (frameInterval <= 0) return false;
    // round(10^7 / interval) == 60, in integers: 59.5 <= 10^7 / interval < 60.5.
    return 2 * kUnitsPerSecond >= 119 * frameInterval && 2 * kUnitsPerSecond < 121 * frameInterval;
}

std::vector<FrameFormat> FormatMenu(const std::vector<FrameLayout>& layouts, const CameraSettings& defaults,
                                    const CameraSettings& resolved) {
    Menu menu(layouts);
    menu.Add(defaults);
    menu.Add(resolved);
    for (CameraSettings size : kCommonSizes) {
        size.frameInterval = kThirtyFramesInterval;
        menu.Add(size);
    }
    if (IsSixtyFramesInterval(resolved.frameInterval)) {
        for (CameraSettings size : kCommonSizes) {
            // Reusing the resolved interval, not a fixed one, lets Listed recognise the resolved
            // size when it is a common one.
            size.frameInterval = resolved.frameInterval;
            menu.Add(size);
        }
    }
    return menu.Take();
}
