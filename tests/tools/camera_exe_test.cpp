// The real vcam-camera.exe, copied beside the test: its command line, its help, and its refusal on a
// Windows that cannot have the Windows 11 camera, which Wine is (it reports an older build and has
// no mfsensorgroup.dll).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/child_process.h"

namespace {

int RunCamera(const std::wstring& arguments, std::string& output) {
    return VcamTest::RunToEnd(VcamTest::BesideThisProgram(L"vcam-camera.exe"), arguments, output);
}

DWORD WindowsBuild() {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return call != nullptr && call(&version) == 0 ? version.dwBuildNumber : 0;
}

TEST(CameraExe, WrongCommandLinesChangeNothingAndSayWhy) {
    const struct {
        const wchar_t* arguments;
        const char* says;
    } cases[] = {
        {L"", "say what to do"},
        {L"--bogus", "unknown option \"--bogus\""},
        {L"--install --remove", "give one of"},
        {L"--status now", "unknown option \"now\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "arguments: " << std::string(c.arguments, c.arguments + wcslen(c.arguments)));
        std::string output;
        EXPECT_EQ(RunCamera(c.arguments, output), 2);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_NE(output.find("--help lists the options"), std::string::npos) << output;
    }
}

TEST(CameraExe, HelpListsTheOptionsAndExitCodes) {
    std::string output;
    ASSERT_EQ(RunCamera(L"--help", output), 0);
    EXPECT_NE(output.find("Usage: vcam-camera --install | --remove | --status [--json] | --set NAME=VALUE... | --help"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  7  --status: something needs attention"), std::string::npos) << output;
}

// The 64-bit command refuses to make or remove the camera where Windows cannot have it, and the
// status says why; the 32-bit one leaves both to the 64-bit one.
TEST(CameraExe, InstallAndRemoveAreRefusedWhereTheSystemCannotHaveTheCamera) {
    const DWORD build = WindowsBuild();
    if (build >= 22000) GTEST_SKIP() << "this system reports build " << build << ", which may have the camera";
    const std::string why = "needs Windows 11 (build 22000 or later); this is build " + std::to_string(build) + ".";
#ifdef _WIN64
    const std::string refusal = why;
#else
    const std::string refusal = "installed and removed by the 64-bit vcam-camera.exe";
#endif
    for (const wchar_t* action : {L"--install", L"--remove"}) {
        SCOPED_TRACE(testing::Message() << std::string(action, action + wcslen(action)));
        std::string output;
        EXPECT_EQ(RunCamera(action, output), 3);
        EXPECT_NE(output.find(refusal), std::string::npos) << output;
    }
    std::string output;
    RunCamera(L"--status", output);
    EXPECT_NE(output.find("Windows 11 camera: not available: the Windows 11 camera " + why), std::string::npos) << output;
}

}  // namespace
