// Test support: the camera's options file (camera/options_file.h), written for a test and removed
// again when the test is done. Only for programs in the options prefix (vcam_add_gtest
// SETS_OPTIONS), whose cameras alone read what it writes; those programs link vcam_camera.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "camera/options_file.h"

namespace VcamTest {

class OptionsFile {
public:
    // Writes text as the whole options file, creating its folder when needed.
    explicit OptionsFile(const std::string& text) {
        Remove();
        CreateDirectoryW(OptionsFolder().c_str(), nullptr);
        const HANDLE file =
            CreateFileW(OptionsFilePath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot write the options file";
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr));
        CloseHandle(file);
    }
    ~OptionsFile() { Remove(); }
    OptionsFile(const OptionsFile&) = delete;
    OptionsFile& operator=(const OptionsFile&) = delete;

    static std::wstring Path() { return OptionsFilePath(); }

    // No options file (its folder stays).
    static void Remove() { DeleteFileW(OptionsFilePath().c_str()); }
};

}  // namespace VcamTest
