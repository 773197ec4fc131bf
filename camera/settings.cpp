#include "camera/settings.h"

#include <windows.h>

#include <new>
#include <string_view>

#include "base/module_path.h"
#include "base/unique_handle.h"
#include "camera/module_paths.h"
#include "camera/settings_text.h"
#include "sdk/vcam_feed_format.h"

namespace {

// The settings file's settings, or the defaults when the file is missing, unreadable, does not
// parse or holds settings that cannot describe a video format.
CameraSettings ReadSettingsFile(const CameraSettings& defaults) {
    const std::wstring directory = ModuleDirectory();
    if (directory.empty()) {
        return defaults;
    }
    const std::wstring path = directory + std::wstring(kSettingsFileName);
    // Other cameras read the file at the same time (two applications opening the camera at once),
    // and an editor may hold it open or replace it while we read: share every kind of access, so
    // that nobody's open makes another camera silently fall back to the defaults.
    Base::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return defaults;
    }
    char text[kSettingsTextMaxBytes];
    DWORD bytesRead = 0;
    if (!ReadFile(file.Get(), text, sizeof text, &bytesRead, nullptr)) {
        return defaults;
    }
    const auto parsed = ParseCameraSettingsText(std::string_view(text, bytesRead));
    return parsed && IsUsableCameraSettings(*parsed) ? *parsed : defaults;
}

}  // namespace

bool IsProducerHost() {
    try {
        return IsProducerHostPath(Base::ModuleFileName(nullptr));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::wstring ModuleDirectory() {
    try {
        return Base::ModuleFolder(Base::ThisModule());
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

CameraSettings ResolveCameraSettings(const CameraSettings& defaults, FeedReader& feed) {
    const bool running = feed.State() == VCAM_STATE_RUNNING;
    if (!feed.IsOpen()) return ReadSettingsFile(defaults);
    const CameraSettings producer = running ? feed.Settings() : defaults;
    feed.Close();
    return IsUsableCameraSettings(producer) ? producer : defaults;
}
