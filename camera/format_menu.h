// The formats a camera offers an application, in the order it offers them: the one list both
// cameras build their menus from (the DirectShow pin's capabilities, the Media Foundation stream's
// media types), each front end with the layouts it renders. Pure logic.
//
// Applications pick from this list in different ways: many take the first entry, or the first of
// the size they want (ffmpeg with only -video_size), and fail when no entry has the size or rate
// they ask for (ffmpeg: "Could not set video options"). So, for each size and rate every layout in
// the front end's order, and the sizes and rates in this order:
//  1. the defaults (what the camera offered before anything else existed, so the entry an
//     application takes without asking stays the same);
//  2. the resolved settings (a running producer's, the settings file's or the options'), where
//     they differ from the defaults;
//  3. 640 x 480, 1280 x 720 and 1920 x 1080 at 30 frames per second, the sizes real cameras list
//     and applications ask for, each where not listed yet;
//  4. where the resolved rate is 60 frames per second (it rounds to 60: 59.94 too), the same three
//     sizes at that rate, each where not listed yet; the resolved size has it from step 2.
#ifndef VCAM_CAMERA_FORMAT_MENU_H
#define VCAM_CAMERA_FORMAT_MENU_H

#include <cstdint>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/frame_format.h"

// The frame interval of 30 frames per second, as the defaults write it.
constexpr std::int64_t kThirtyFramesInterval = 333333;

// Whether the interval's rate rounds to 60 frames per second.
bool IsSixtyFramesInterval(std::int64_t frameInterval);

// The menu for these layouts (none: an empty menu). Settings the camera may not offer
// (IsOfferableCameraSettings) are left out, the defaults' included.
std::vector<FrameFormat> FormatMenu(const std::vector<FrameLayout>& layouts, const CameraSettings& defaults,
                                    const CameraSettings& resolved);

#endif
