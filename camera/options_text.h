// The camera's options, as a person writes them in the options file (camera/options_file.h says
// where it is) and as vcam-camera --set changes them: how the picture covers the output (aspect),
// whether it is mirrored, how it is scaled, and the size and rate the camera offers first where
// no producer runs and no settings file says otherwise. Pure logic: no platform headers.
//
// The text: one option a line, "NAME = VALUE" (blanks around either are ignored, as is a UTF-8
// byte-order mark and a carriage return before each line feed); blank lines and lines starting
// with '#' are comments. Names and values are not case-sensitive. The options:
//   aspect  = stretch | fit | fill    the whole picture stretched onto the output (the default),
//                                     fitted in with black bars, or filling it, cut at the sides
//   mirror  = off | on                left and right exchanged, as a self-view shows
//   scaling = nearest | smooth        nearest-neighbour sampling (the default), or a box filter
//                                     down and bilinear up
//   size    = WIDTHxHEIGHT            even, 2 to 4096 each
//   fps     = RATE                    0.1 to 1000 frames per second, as a decimal (30, 29.97) or a
//                                     ratio (30000/1001)
// A file with anything else (an unknown option, a value that is none of the above, an option given
// twice, more than kOptionsTextMaxBytes bytes, UTF-16 text) is not used at all: the camera then
// runs on its defaults, and the verdict says where and why.
#ifndef VCAM_CAMERA_OPTIONS_TEXT_H
#define VCAM_CAMERA_OPTIONS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "camera/camera_settings.h"
#include "camera/text_refusal.h"
#include "kernels/frame_scaler.h"

// The most bytes an options file may hold; a file of a few options is some 100 bytes.
constexpr std::size_t kOptionsTextMaxBytes = 4096;

// A frame rate as the options give it: numerator / denominator frames per second, in lowest terms.
struct OptionsRate {
    std::uint32_t numerator = 0;  // 0: not given
    std::uint32_t denominator = 1;
};

struct CameraOptions {
    ScaleOptions picture;  // aspect, scaling filter and mirror, handed to the scaler whole
    std::int32_t width = 0;   // size; 0 x 0: not given
    std::int32_t height = 0;
    OptionsRate rate;

    bool HasSize() const { return width != 0; }
    bool HasRate() const { return rate.numerator != 0; }
    // Whether the options name a format (a size, a rate or both).
    bool HasFormat() const { return HasSize() || HasRate(); }
    // The format the options name, the defaults' size or interval where they name only the other.
    CameraSettings FormatOver(const CameraSettings& defaults) const;

    friend bool operator==(const CameraOptions& a, const CameraOptions& b) {
        return a.picture == b.picture && a.width == b.width && a.height == b.height &&
               a.rate.numerator == b.rate.numerator && a.rate.denominator == b.rate.denominator;
    }
};

// The frame interval of the rate, in 100 ns units rounded to the nearest (30 fps: 333333); 0 for
// no rate.
std::int64_t FrameIntervalOfRate(OptionsRate rate);

struct OptionsTextVerdict {
    std::optional<CameraOptions> options;  // the options, when the whole text is usable
    TextRefusal refusal;                   // why not otherwise
};
OptionsTextVerdict JudgeOptionsText(std::string_view text);

// One "NAME=VALUE" from the command line onto options, by the file's rules; "NAME=" sets the
// option back to its default. False, with the reason, for anything the file would refuse.
bool SetOption(CameraOptions& options, std::string_view assignment, std::string& reason);

// The text of an options file holding these options (a comment saying how to change them, then
// each option that is not its default); JudgeOptionsText reads it back as the same options.
std::string OptionsFileText(const CameraOptions& options);

// The options for a person: "aspect fit, mirror on, scaling smooth, size 1280x720, 60 fps".
std::string DescribeOptions(const CameraOptions& options);

// The values as the file writes them: "stretch", "on", "smooth", "1280x720", "29.97".
std::string AspectName(ScaleAspect aspect);
std::string FilterName(ScaleFilter filter);
std::string RateText(OptionsRate rate);

#endif
