#include "camera/settings.h"

#include <windows.h>

#include <string_view>

#include "camera/frame_channel.h"
#include "camera/module_paths.h"
#include "camera/settings_text.h"
#include "camera/unique_handle.h"
#include "sdk/vcam_frame_layout.h"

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
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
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
    constexpr DWORD kPathUnits = 260;
    wchar_t path[kPathUnits] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, kPathUnits);
    if (length == 0) {
        return false;
    }
    // A path cut to the buffer ends with its terminator inside the count on older systems.
    path[kPathUnits - 1] = L'\0';
    return IsProducerHostPath(std::wstring_view(path));
}

std::wstring ModuleDirectory() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModuleDirectory), &module)) {
        return std::wstring();
    }
    constexpr DWORD kPathUnits = 1024;
    wchar_t path[kPathUnits] = {};
    const DWORD length = GetModuleFileNameW(module, path, kPathUnits);
    // A path cut to the buffer would name another directory: give none rather than a wrong one.
    if (length == 0 || length >= kPathUnits) {
        return std::wstring();
    }
    return DirectoryOfModulePath(std::wstring_view(path, length));
}

CameraSettings ResolveCameraSettings(const CameraSettings& defaults) {
    if (FrameChannelReader channel = OpenFrameChannel()) {
        CameraSettings settings = defaults;
        if (ChannelState(channel.get()) == VCAM_STATE_RUNNING) {
            const CameraSettings producer = ReadChannelSettings(channel.get());
            if (IsUsableCameraSettings(producer)) {
                settings = producer;
            }
        }
        CloseFrameChannel(channel);
        return settings;
    }
    return ReadSettingsFile(defaults);
}
