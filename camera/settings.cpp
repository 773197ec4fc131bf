#include "camera/settings.h"

#include <windows.h>

#include <new>

#include "base/module_path.h"
#include "base/unique_handle.h"
#include "camera/module_paths.h"
#include "camera/options_file.h"
#include "camera/settings_text.h"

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

std::wstring SettingsFilePath(const std::wstring& folder) {
    return folder.empty() ? std::wstring() : folder + std::wstring(kSettingsFileName);
}

FileFacts ReadSettingsFile(const std::wstring& path) {
    FileFacts facts;
    if (path.empty()) return facts;
    // Other cameras read the file at the same time (two applications opening the camera at once),
    // and an editor may hold it open or replace it while we read: share every kind of access, so
    // that nobody's open makes another camera silently fall back to the defaults.
    Base::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
        facts.state = FileFacts::State::Unreadable;
        facts.problem = "the file cannot be opened (error " + std::to_string(error) + ")";
        return facts;
    }
    char text[kSettingsTextMaxBytes];
    DWORD bytesRead = 0;
    if (!ReadFile(file.Get(), text, sizeof text, &bytesRead, nullptr)) {
        facts.state = FileFacts::State::Unreadable;
        facts.problem = "the file cannot be read (error " + std::to_string(GetLastError()) + ")";
        return facts;
    }
    facts.state = FileFacts::State::Read;
    facts.text.assign(text, bytesRead);
    return facts;
}

FeedFacts LookAtFeed(FeedReader& feed) {
    FeedFacts facts;
    facts.state = feed.State();
    facts.exists = feed.IsOpen();
    if (facts.exists) facts.settings = feed.Settings();
    feed.Close();
    return facts;
}

CameraSetup ReadCameraSetup(const CameraSettings& defaults, FeedReader& feed) {
    const FeedFacts feedFacts = LookAtFeed(feed);
    FileFacts settingsFile, optionsFile;
    try {
        if (!feedFacts.exists) settingsFile = ReadSettingsFile(SettingsFilePath(ModuleDirectory()));
        optionsFile = ReadOptionsFile(OptionsFilePath());
    } catch (const std::bad_alloc&) {
        // Out of memory while building a path or reading: what could not be had counts as missing.
    }
    return ResolveCameraSetup(defaults, feedFacts, settingsFile, optionsFile);
}
