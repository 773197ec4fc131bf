// The real vcam-camera.exe, copied beside the test with vcam-camera-logon.exe: its command line, its
// help, its refusal on a Windows that cannot have the Windows 11 camera, which Wine is (it reports
// an older build and has no mfsensorgroup.dll), and what it registers for the computer, which needs
// no Windows 11: the users' cameras' classes and the sign-in entry, checked in the real registry
// of the registration tests' prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/user_class_id.h"
#include "tests/support/child_process.h"
#include "tests/support/process_user.h"

namespace {

int RunCamera(const std::wstring& arguments, std::string& output) {
    return VcamTest::RunToEnd(VcamTest::BesideThisProgram(L"vcam-camera.exe"), arguments, output);
}

// Asks ntdll directly because RtlGetVersion's answer does not depend on the program's manifest, as
// GetVersionEx's does.
DWORD WindowsBuild() {
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    // The structure's size has to be filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    // A missing function or a failing status gives 0, which is below 22000, so the refusal test
    // then runs instead of skipping.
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
        // Each wrong command line must end with exit code 2 and point to --help besides naming its
        // own mistake.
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
    EXPECT_NE(output.find("  8  --status: something needs attention"), std::string::npos) << output;
    EXPECT_NE(output.find("  --add-user NAME"), std::string::npos) << output;
}

// The 64-bit command refuses to make or remove the camera where Windows cannot have it, and the
// status says why; the 32-bit one leaves all that the Windows 11 cameras need to the 64-bit one.
TEST(CameraExe, InstallAndRemoveAreRefusedWhereTheSystemCannotHaveTheCamera) {
    const DWORD build = WindowsBuild();
    if (build >= 22000) GTEST_SKIP() << "this system reports build " << build << ", which may have the camera";
    const std::string why = "needs Windows 11 (build 22000 or later); this is build " + std::to_string(build) + ".";
#ifdef _WIN64
    const std::string refusal = why;
#else
    const std::string refusal = "installed and removed by the 64-bit vcam-camera.exe";
#endif
#ifdef _WIN64
    const std::vector<const wchar_t*> actions = {L"--install", L"--remove"};
#else
    const std::vector<const wchar_t*> actions = {L"--install", L"--remove", L"--setup", L"--teardown",
                                                 L"--add-user somebody"};
#endif
    for (const wchar_t* action : actions) {
        SCOPED_TRACE(testing::Message() << std::string(action, action + wcslen(action)));
        std::string output;
        EXPECT_EQ(RunCamera(action, output), 3);
        EXPECT_NE(output.find(refusal), std::string::npos) << output;
    }
    std::string output;
    RunCamera(L"--status", output);
    EXPECT_NE(output.find("Windows 11 camera: not available: the Windows 11 camera " + why), std::string::npos) << output;
}

// ---- what an administrator registers for the computer ------------------------------------------
// The 64-bit command's alone: the users' classes live in the 64-bit registry view.
#ifdef _WIN64

// The paths and names here are ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

const std::wstring kSourceServerKey = L"Software\\Classes\\CLSID\\{18C49092-7F52-476A-A7EC-4394A1CEF094}\\InprocServer32";
const std::wstring kUsersList = L"Software\\VostrelanVirtualCamera\\Users";
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring MachineString(const std::wstring& keyName, const wchar_t* valueName) {
    wchar_t data[1024];
    DWORD bytes = sizeof data;
    return RegGetValueW(HKEY_LOCAL_MACHINE, keyName.c_str(), valueName, RRF_RT_REG_SZ, nullptr,
                        data, &bytes) == ERROR_SUCCESS
               ? data
               : L"<missing>";
}

void DeleteMachineKey(const std::wstring& keyName) {
    // The test and the tool are both 64-bit programs: the 64-bit view is their own.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyName.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyName.c_str());
}

std::wstring ClassKeyOf(const std::wstring& sid) {
    Uuid id;
    EXPECT_TRUE(UserSourceClassId(sid, id));
    return L"Software\\Classes\\CLSID\\" + UuidRegistryText(id);
}

// "DOMAIN\user" of this process's account, as an administrator would name it.
std::wstring ThisAccount() {
    std::vector<BYTE> sid = VcamTest::ProcessUserSid();
    wchar_t name[256], domain[256];
    DWORD nameChars = 256, domainChars = 256;
    SID_NAME_USE use;
    if (sid.empty() || !LookupAccountSidW(nullptr, sid.data(), name, &nameChars, domain, &domainChars, &use)) return {};
    return std::wstring(domain) + L"\\" + name;
}

// The registry as an installed camera leaves it before these commands: the media source's class
// registered (its server a file that exists, here the test program), no user's class yet.
class CameraRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        account_ = ThisAccount();
        sid_ = VcamTest::ProcessUserSidString();
        ASSERT_FALSE(account_.empty());
        ASSERT_FALSE(sid_.empty());
        userClassKey_ = ClassKeyOf(sid_);
        Clean();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceServerKey.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::wstring server = VcamTest::BesideThisProgram(L"camera_exe_test.exe");
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                       static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        server_ = server;
    }
    void TearDown() override { Clean(); }

    void Clean() {
        DeleteMachineKey(L"Software\\Classes\\CLSID\\{18C49092-7F52-476A-A7EC-4394A1CEF094}");
        DeleteMachineKey(userClassKey_);
        DeleteMachineKey(L"Software\\VostrelanVirtualCamera");
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &run) == ERROR_SUCCESS) {
            RegDeleteValueW(run, L"VostrelanVirtualCamera");
            RegCloseKey(run);
        }
    }

    void ExpectUserRegistered() {
        EXPECT_EQ(MachineString(userClassKey_, L"UserSid"), sid_);
        EXPECT_EQ(MachineString(userClassKey_, nullptr), L"VostrelanVirtualCamera Media Source for " + account_);
        EXPECT_EQ(MachineString(userClassKey_ + L"\\InprocServer32", nullptr), server_);
        EXPECT_EQ(MachineString(userClassKey_ + L"\\InprocServer32", L"ThreadingModel"), L"Both");
        EXPECT_EQ(MachineString(kUsersList, sid_.c_str()), account_);
    }

    std::wstring account_, sid_, userClassKey_, server_;
};

TEST_F(CameraRegistration, AddUserRegistersTheClassOfThatUsersCameraAndRemoveUserTakesItBack) {
    for (const std::wstring& name : {account_, sid_}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        std::string output;
        ASSERT_EQ(RunCamera(L"--add-user \"" + name + L"\"", output), 0) << output;
        EXPECT_NE(output.find("registered the class {"), std::string::npos) << output;
        ExpectUserRegistered();
        ASSERT_EQ(RunCamera(L"--remove-user \"" + name + L"\"", output), 0) << output;
        EXPECT_EQ(MachineString(userClassKey_, L"UserSid"), L"<missing>");
        EXPECT_EQ(MachineString(kUsersList, sid_.c_str()), L"<missing>");
    }
}

TEST_F(CameraRegistration, AddUserRefusesAnUnknownAccountAndAComputerWithoutTheCamerasClass) {
    std::string output;
    EXPECT_EQ(RunCamera(L"--add-user nobody-of-that-name", output), 7);
    EXPECT_NE(output.find("no user account is named \"nobody-of-that-name\""), std::string::npos) << output;
    DeleteMachineKey(L"Software\\Classes\\CLSID\\{18C49092-7F52-476A-A7EC-4394A1CEF094}");
    EXPECT_EQ(RunCamera(L"--add-user \"" + account_ + L"\"", output), 5);
    EXPECT_NE(output.find("is not registered for this computer"), std::string::npos) << output;
    EXPECT_EQ(MachineString(userClassKey_, L"UserSid"), L"<missing>");
}

// What the installers run: the console's user (this test's, under Wine) gets a class, every user's
// sign-in makes their camera; before Windows 11 that is all, and the command says why (exit code 3,
// which the installers take as a note). The uninstallers' --teardown takes the sign-in entry back.
TEST_F(CameraRegistration, SetupRegistersTheConsolesUserAndTheSignInEntryAndTeardownRemovesTheEntry) {
    std::string output;
    const int code = RunCamera(L"--setup", output);
    ExpectUserRegistered();
    EXPECT_EQ(MachineString(kRunKey, L"VostrelanVirtualCamera"),
              L"\"" + VcamTest::BesideThisProgram(L"vcam-camera-logon.exe") + L"\"");
    const DWORD build = WindowsBuild();
    if (build < 22000) {
        EXPECT_EQ(code, 3) << output;
        EXPECT_NE(output.find("needs Windows 11"), std::string::npos) << output;
    }
    const int tornDown = RunCamera(L"--teardown", output);
    if (build < 22000) {
        EXPECT_EQ(tornDown, 3) << output;
    }
    EXPECT_EQ(MachineString(kRunKey, L"VostrelanVirtualCamera"), L"<missing>");
}

// --status tells, from the registry, whose Windows 11 cameras' classes are registered and what
// serves them, and which of them the DLL would not serve.
TEST_F(CameraRegistration, StatusTellsWhoseCamerasAreRegisteredAndWhichAreDamaged) {
    std::string output;
    EXPECT_NE(RunCamera(L"--status", output), 0);
    EXPECT_NE(output.find("Windows 11 cameras: no user's camera is registered"), std::string::npos) << output;
    ASSERT_EQ(RunCamera(L"--add-user \"" + account_ + L"\"", output), 0) << output;
    const std::string account = Narrow(account_), sid = Narrow(sid_);
    const std::wstring classKey = ClassKeyOf(sid_);
    const std::string classText = Narrow(classKey.substr(classKey.find(L'{')));
    RunCamera(L"--status", output);
    EXPECT_NE(WithoutCarriageReturns(output).find("Windows 11 camera of " + account + " (" + sid + "): class " +
                                                  classText + ", served by " + Narrow(server_) + "\n"),
              std::string::npos)
        << output;
    RunCamera(L"--status --json", output);
    EXPECT_NE(output.find("\"sid\": \"" + sid + "\", \"class\": \"" + classText + "\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"served\": true, \"you\": true"), std::string::npos) << output;

    // A class whose UserSid names somebody else is one the DLL refuses to serve.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, userClassKey_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    const std::wstring other = L"S-1-5-21-1-2-3-4242";
    RegSetValueExW(key, L"UserSid", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                   DWORD((other.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    RunCamera(L"--status", output);
    EXPECT_NE(output.find(classText + ", served by " + Narrow(server_) + " (does not name this user's SID)"),
              std::string::npos)
        << output;
}

#endif

}  // namespace
