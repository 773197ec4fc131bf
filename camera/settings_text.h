// Parsing of the settings file's text: "<width>-<height>-<frame interval>", e.g. 1280-720-333333.
// Pure logic: no platform headers.
#ifndef VCAM_CAMERA_SETTINGS_TEXT_H
#define VCAM_CAMERA_SETTINGS_TEXT_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "camera/camera_settings.h"
#include "camera/text_refusal.h"

// Only this many bytes at the start of the settings file are read; anything later is ignored.
constexpr std::size_t kSettingsTextMaxBytes = 127;

// Reads the text exactly as the C formatted-input pattern "%u-%u-%llu" does: white space before a
// number is skipped, a number may carry a sign ('-' negates it) and needs at least one decimal
// digit, each hyphen must follow its number directly, and reading stops at the first character that
// does not fit, at a zero byte, or after kSettingsTextMaxBytes bytes. Anything after the third
// number is ignored.
//
// Gives the three numbers when all three were read and each lies in the range of the field that
// stores it (width and height signed 32-bit, frame interval signed 64-bit); otherwise nothing, also
// when only one or two numbers could be read. The result is not checked any further: see
// IsUsableCameraSettings.
std::optional<CameraSettings> ParseCameraSettingsText(std::string_view text);

// The settings file's verdict: its settings when ParseCameraSettingsText reads them and the camera
// may offer them (IsOfferableCameraSettings), otherwise why not, at the line and column where
// reading stopped or where the number that is out of range begins.
struct SettingsTextVerdict {
    std::optional<CameraSettings> settings;
    TextRefusal refusal;  // when there are no settings
};
SettingsTextVerdict JudgeCameraSettingsText(std::string_view text);

#endif
