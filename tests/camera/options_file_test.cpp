// The options file against the real platform, in a prefix of its own: where it is, what the camera
// makes of it as it lies in ProgramData (read, missing, too large, locked, writable by everyone),
// and a camera's setup from it beside a real settings file and a real feed.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "camera/options_file.h"
#include "camera/settings.h"
#include "producer_feed.h"
#include "tests/support/options_file.h"

namespace {

using VcamTest::OptionsFile;
constexpr CameraSettings kDefaults{1920, 1080, 333333};

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.rfind(L'\\'));
}

TEST(OptionsFile, LiesInTheMachinesProgramData) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_GT(ExpandEnvironmentStringsW(L"%ProgramData%\\VostrelanVirtualCamera\\options.txt", expected, MAX_PATH), 0u);
    EXPECT_EQ(_wcsicmp(OptionsFilePath().c_str(), expected), 0) << std::string(OptionsFilePath().begin(), OptionsFilePath().end());
}

TEST(OptionsFile, IsReadAsItLies) {
    OptionsFile::Remove();
    EXPECT_EQ(ReadOptionsFile(OptionsFilePath()).state, FileFacts::State::Missing);
    {
        const OptionsFile options("aspect = fit\r\nmirror = on\r\n");
        const FileFacts read = ReadOptionsFile(OptionsFilePath());
        EXPECT_EQ(read.state, FileFacts::State::Read) << read.problem;
        EXPECT_EQ(read.text, "aspect = fit\r\nmirror = on\r\n");
    }
    {
        const OptionsFile options(std::string(kOptionsTextMaxBytes + 1, '#'));
        const FileFacts read = ReadOptionsFile(OptionsFilePath());
        EXPECT_EQ(read.state, FileFacts::State::TooLarge);
        EXPECT_EQ(read.size, kOptionsTextMaxBytes + 1);
    }
    {
        // Held open without sharing, as by a program that locks what it writes.
        const OptionsFile options("aspect = fit\n");
        const HANDLE holder =
            CreateFileW(OptionsFilePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const FileFacts read = ReadOptionsFile(OptionsFilePath());
        CloseHandle(holder);
        EXPECT_EQ(read.state, FileFacts::State::Unreadable);
        EXPECT_NE(read.problem.find("cannot be read"), std::string::npos) << read.problem;
    }
}

// A file anybody may write is not used, whoever wrote it: here it is this user's, with an entry
// that lets everyone write it added through the system's own call.
TEST(OptionsFile, AFileEveryoneMayChangeIsNotUsed) {
    const OptionsFile options("aspect = fill\n");
    ASSERT_EQ(ReadOptionsFile(OptionsFilePath()).state, FileFacts::State::Read);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;0x1301bf;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL access = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(OptionsFilePath().c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, access, nullptr),
              DWORD(ERROR_SUCCESS));
    LocalFree(descriptor);

    const FileFacts read = ReadOptionsFile(OptionsFilePath());
    EXPECT_EQ(read.state, FileFacts::State::Untrusted);
    EXPECT_NE(read.problem.find("people other than its owner and the administrators may change the file"),
              std::string::npos)
        << read.problem;
    FeedReader feed;
    const CameraSetup setup = ReadCameraSetup(kDefaults, feed);
    EXPECT_EQ(setup.optionsFile.kind, FileOutcome::Kind::Ignored);
    EXPECT_EQ(setup.options.picture.aspect, ScaleAspect::Stretch);
}

class CameraSetupFromOptions : public testing::Test {
protected:
    void SetUp() override { DeleteFileW(SettingsFile().c_str()); }
    void TearDown() override { DeleteFileW(SettingsFile().c_str()); }
    static std::wstring SettingsFile() { return ProgramFolder() + L"\\VostrelanVirtualCamera.txt"; }
    static void WriteSettingsFile(const std::string& text) {
        const HANDLE file = CreateFileW(SettingsFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    static CameraSetup CameraStarts() {
        FeedReader feed;
        return ReadCameraSetup(kDefaults, feed);
    }
};

TEST_F(CameraSetupFromOptions, TheOptionsGiveTheFormatUnlessTheSettingsFileOrAProducerDoes) {
    const OptionsFile options("size = 640x480\nfps = 15\naspect = fit\n");
    CameraSetup setup = CameraStarts();
    EXPECT_EQ(setup.settings, (CameraSettings{640, 480, 666667}));
    EXPECT_EQ(setup.source, SettingsSource::Options);
    EXPECT_EQ(setup.options.picture.aspect, ScaleAspect::Fit);

    WriteSettingsFile("1280-720-333333");
    setup = CameraStarts();
    EXPECT_EQ(setup.settings, (CameraSettings{1280, 720, 333333}));
    EXPECT_EQ(setup.source, SettingsSource::SettingsFile);
    EXPECT_TRUE(setup.optionsFormatOverridden);
    EXPECT_EQ(setup.options.picture.aspect, ScaleAspect::Fit);

    WriteSettingsFile("1280x720");
    setup = CameraStarts();
    EXPECT_EQ(setup.settings, (CameraSettings{640, 480, 666667}));
    EXPECT_EQ(setup.settingsFile.kind, FileOutcome::Kind::Ignored);
    EXPECT_EQ(setup.settingsFile.why.column, 5);

    constexpr uint32_t kFeedBytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + 800 * 600 * 3 / 2);
    ProducerFeed producer(kFeedBytes, 800, 600, 400000);
    ASSERT_TRUE(producer.Valid());
    producer.SetState(VCAM_STATE_RUNNING);
    setup = CameraStarts();
    EXPECT_EQ(setup.settings, (CameraSettings{800, 600, 400000}));
    EXPECT_EQ(setup.source, SettingsSource::Producer);
    EXPECT_EQ(setup.settingsFile.kind, FileOutcome::Kind::Missing) << "a camera does not read it beside a feed";
    EXPECT_EQ(setup.options.picture.aspect, ScaleAspect::Fit);
}

}  // namespace
