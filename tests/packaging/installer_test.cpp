// The setup program as users and deployment tools run it: silent install, the camera listed and
// captured by 32-bit and 64-bit ffmpeg, the Apps & Features entry, an upgrade while captures and a
// producer run, a registration that fails, the Windows 11 step, and the silent uninstall from the
// entry, while a capture runs and while none does. scripts/test-package.sh builds the setups and
// runs this program in a fresh Wine prefix of each architecture; the environment names them:
//   VCAM_TEST_SETUP, VCAM_TEST_VERSION                  the release's setup and its version
//   VCAM_TEST_NEXT_SETUP, VCAM_TEST_NEXT_VERSION        a later version, with other DLL bytes
//   VCAM_TEST_NEXT_PRODUCER                             that version's 64-bit vcam-producer.exe
//   VCAM_TEST_BROKEN_SETUP, VCAM_TEST_BROKEN_VERSION    a version whose 32-bit DLL is damaged
//   VCAM_TEST_STANDIN_SETUP, VCAM_TEST_STANDIN_VERSION  a version whose vcam-camera.exe is a stand-in
//       that answers as Windows 11 would: it appends its arguments to the file VCAM_TEST_CAMERA_LOG
//       names and ends with the exit code VCAM_TEST_CAMERA_EXIT gives
//   VCAM_TEST_FFMPEG32, VCAM_TEST_FFMPEG64              the capture clients
//   VCAM_TEST_WORK                                      a folder for logs and captured frames
// Each test starts from a computer without the camera (uninstalling what an earlier one left).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/packaging/installed_camera.h"
#include "tests/support/child_process.h"

namespace InstallerTest {
namespace {

// The sizes the camera lists, its default first: each is asked for by -video_size, as
// applications do, and captured by both clients. A size the camera comes to list goes here.
struct Size {
    int width;
    int height;
};
constexpr Size kCaptureSizes[] = {{1920, 1080}, {640, 480}, {1280, 720}};

constexpr DWORD kSetupTimeoutMs = 120000;
constexpr DWORD kClientTimeoutMs = 60000;

std::wstring Required(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? Widen(value) : std::wstring();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const std::vector<std::wstring>& lines) {
    std::string joined;
    for (const std::wstring& line : lines) joined += "\n  " + Narrow(line);
    return joined.empty() ? " (none)" : joined;
}

struct Release {
    std::wstring setup;
    std::string version;
};

// A capture client: one architecture's ffmpeg.
struct Client {
    const char* name;
    std::wstring program;
};

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = Required("VCAM_TEST_WORK");
        release_ = {Required("VCAM_TEST_SETUP"), Narrow(Required("VCAM_TEST_VERSION"))};
        next_ = {Required("VCAM_TEST_NEXT_SETUP"), Narrow(Required("VCAM_TEST_NEXT_VERSION"))};
        broken_ = {Required("VCAM_TEST_BROKEN_SETUP"), Narrow(Required("VCAM_TEST_BROKEN_VERSION"))};
        standIn_ = {Required("VCAM_TEST_STANDIN_SETUP"), Narrow(Required("VCAM_TEST_STANDIN_VERSION"))};
        nextProducer_ = Required("VCAM_TEST_NEXT_PRODUCER");
        for (const Release* release : {&release_, &next_, &broken_, &standIn_}) {
            ASSERT_TRUE(Exists(release->setup) && !release->version.empty())
                << "the environment must name the setups to test (see the top of " << __FILE__ << ")";
        }
        ASSERT_TRUE(Exists(work_)) << "VCAM_TEST_WORK must name a folder";
        clients_.push_back({"32-bit ffmpeg", Required("VCAM_TEST_FFMPEG32")});
        if (Is64BitWindows()) clients_.push_back({"64-bit ffmpeg", Required("VCAM_TEST_FFMPEG64")});
        for (const Client& client : clients_) {
            ASSERT_TRUE(Exists(client.program)) << client.name << " is missing";
        }
        folder_ = InstallFolder();

        if (KeyExists(EntryView(), UninstallKey())) {
            std::string log;
            Uninstall(log);
            WaitUntilGone(folder_);
        }
        ASSERT_TRUE(RegistrationsLeft().empty()) << "registered before the test:" << Joined(RegistrationsLeft());
        ASSERT_FALSE(Exists(folder_)) << Narrow(folder_) << " exists before the test";
    }

    // The view of the Apps & Features entry: the native one.
    static View EntryView() { return Is64BitWindows() ? View::View64 : View::View32; }

    // Runs a program with /LOG= and gives its exit code; the log's text goes to `log`.
    int RunLogged(const std::wstring& program, const std::wstring& before, const std::wstring& after,
                  std::string& log) {
        const std::wstring logFile = work_ + L"\\setup-" + std::to_wstring(++runs_) + L".log";
        std::string output;
        const int code =
            VcamTest::RunToEnd(program, before + L" /LOG=\"" + logFile + L"\"" + after, output, kSetupTimeoutMs);
        const std::vector<char> text = ReadFileBytes(logFile);
        log.assign(text.begin(), text.end());
        std::printf("--- %s%s (exit code %d)\n%s", Narrow(program).c_str(), Narrow(before + after).c_str(), code,
                    log.c_str());
        return code;
    }

    int Install(const Release& release, std::string& log, const std::wstring& options = L"") {
        return RunLogged(release.setup, L"/S" + options, L"", log);
    }

    // Runs the entry's QuietUninstallString as a deployment tool does, with /LOG= put before the
    // "_?=" that must end it.
    int Uninstall(std::string& log) {
        const auto quiet = ReadString(EntryView(), UninstallKey(), L"QuietUninstallString");
        if (!quiet) {
            ADD_FAILURE() << "no QuietUninstallString";
            return -1;
        }
        const size_t programEnd = quiet->find(L"\" ");
        const size_t folderStart = quiet->rfind(L" _?=");
        if (quiet->empty() || (*quiet)[0] != L'"' || programEnd == std::wstring::npos ||
            folderStart == std::wstring::npos || folderStart < programEnd) {
            ADD_FAILURE() << "QuietUninstallString is not \"<program>\" <options> _?=<folder>: " << Narrow(*quiet);
            return -1;
        }
        return RunLogged(quiet->substr(1, programEnd - 1), quiet->substr(programEnd + 2, folderStart - programEnd - 2),
                         quiet->substr(folderStart), log);
    }

    // The uninstaller's last step, deleting itself and the folder, runs as it ends.
    static bool WaitUntilGone(const std::wstring& path, DWORD ms = 40000) {
        for (DWORD waited = 0; Exists(path) && waited < ms; waited += 100) Sleep(100);
        return !Exists(path);
    }

    std::wstring Installed(const char* folder, const std::string& version) const {
        return folder_ + L"\\" + Widen(folder) + L"\\VostrelanVirtualCamera-" + Widen(version) + L".dll";
    }

    // Each view's class keys name this version's DLL copy of its architecture's folder.
    void ExpectRegisteredFrom(const std::string& version, const char* when) {
        for (View view : Views()) {
            const std::wstring expected = Installed(view == View::View64 ? "x64" : "x86", version);
            EXPECT_EQ(Narrow(RegisteredDll(view).value_or(L"(none)")), Narrow(expected)) << when << ", " << Name(view);
            EXPECT_TRUE(KeyExists(view, FilterMapperEntryKey())) << when << ": no filter mapper entry, " << Name(view);
        }
        if (Is64BitWindows()) {
            EXPECT_EQ(Narrow(ReadString(View::View64, MediaSourceClassKey() + L"\\InprocServer32", nullptr)
                                 .value_or(L"(none)")),
                      Narrow(Installed("x64", version)))
                << when << ": the Media Foundation class";
        }
    }

    // The cameras' options, which vcam-camera --set writes for every user.
    static std::wstring OptionsFolder() {
        wchar_t folder[MAX_PATH] = {};
        ExpandEnvironmentStringsW(L"%ProgramData%\\VostrelanVirtualCamera", folder, MAX_PATH);
        return folder;
    }

    void ExpectNothingLeft(const char* when) {
        EXPECT_TRUE(RegistrationsLeft().empty()) << when << ", still registered:" << Joined(RegistrationsLeft());
        EXPECT_FALSE(Exists(OptionsFolder())) << when << ", the options are left: " << Narrow(OptionsFolder());
        for (View view : Views()) {
            EXPECT_FALSE(KeyExists(view, UninstallKey())) << when << ": the entry, " << Name(view);
        }
        EXPECT_TRUE(WaitUntilGone(folder_)) << when << ", " << Narrow(folder_) << " is left, with the files:"
                                            << Joined(FilesUnder(folder_));
    }

    bool Lists(const Client& client) {
        std::string output;
        VcamTest::RunToEnd(client.program, L"-hide_banner -list_devices true -f dshow -i dummy", output,
                           kClientTimeoutMs);
        return Contains(output, "\"VostrelanVirtualCamera\"");
    }

    // Captures three frames of that size as delivered (NV12) and checks them: whole, and the
    // placeholder picture (no producer runs), not the uniform grey the camera shows without it.
    void ExpectCaptures(const Client& client, Size size, const char* when) {
        const std::wstring frames = work_ + L"\\frames.nv12";
        DeleteFileW(frames.c_str());
        std::string output;
        const int code = VcamTest::RunToEnd(
            client.program,
            L"-hide_banner -f dshow -video_size " + std::to_wstring(size.width) + L"x" + std::to_wstring(size.height) +
                L" -i video=VostrelanVirtualCamera -frames:v 3 -f rawvideo -pix_fmt nv12 -y \"" + frames + L"\"",
            output, kClientTimeoutMs);
        const size_t frameBytes = size_t(size.width) * size.height * 3 / 2;
        const std::vector<char> data = ReadFileBytes(frames);
        ASSERT_EQ(code, 0) << when << ": " << client.name << " capturing " << size.width << "x" << size.height << ":\n"
                           << output;
        ASSERT_EQ(data.size(), 3 * frameBytes) << when << ": " << client.name << " at " << size.width << "x"
                                               << size.height;
        const auto luma = std::minmax_element(data.begin(), data.begin() + size.width * size.height);
        EXPECT_NE(*luma.first, *luma.second) << when << ": " << client.name << " captured a uniform picture at "
                                             << size.width << "x" << size.height << ", not the placeholder";
    }

    void ExpectListedAndCaptured(const char* when) {
        for (const Client& client : clients_) {
            EXPECT_TRUE(Lists(client)) << when << ": " << client.name << " does not list the camera";
            for (Size size : kCaptureSizes) ExpectCaptures(client, size, when);
        }
    }

    // A capture that runs for `seconds` and so keeps its client's DLL loaded; returns once it
    // delivers frames (its progress file counts them).
    void HoldCamera(VcamTest::ChildProcess& capture, const Client& client, int seconds) {
        const std::wstring progress = work_ + L"\\progress-" + std::to_wstring(++runs_) + L".txt";
        ASSERT_TRUE(capture.Start(client.program, L"-hide_banner -f dshow -i video=VostrelanVirtualCamera -t " +
                                                      std::to_wstring(seconds) + L" -progress \"" + progress +
                                                      L"\" -f null -"));
        for (int waited = 0; waited < 300; ++waited) {
            const std::vector<char> text = ReadFileBytes(progress);
            const std::string lines(text.begin(), text.end());
            const size_t last = lines.rfind("frame=");
            if (last != std::string::npos && std::atoi(lines.c_str() + last + 6) > 0) return;
            if (!capture.Running()) break;
            Sleep(100);
        }
        FAIL() << "the " << client.name << " capture that holds the DLL does not run:\n" << capture.Output();
    }

    std::wstring work_;
    std::wstring folder_;
    Release release_;
    Release next_;
    Release broken_;
    Release standIn_;
    std::wstring nextProducer_;
    std::vector<Client> clients_;
    // Numbers the logs and progress files of the whole run, so that each stays for a look.
    static inline int runs_ = 0;
};

TEST_F(Installer, InstallsListsCapturesAndUninstallsToNothing) {
    std::string log;
    ASSERT_EQ(Install(release_, log), 0);
    if (Is64BitWindows()) {
        EXPECT_TRUE(Contains(log, "Registered the 64-bit camera")) << log;
        // Wine is no Windows 11: vcam-camera.exe says so, and the install goes on without it.
        EXPECT_TRUE(Contains(log, "Note: no Windows 11 camera on this Windows")) << log;
    } else {
        EXPECT_FALSE(Contains(log, "64-bit")) << log;
        EXPECT_FALSE(Exists(folder_ + L"\\x64")) << "an x64 folder on 32-bit Windows";
    }
    EXPECT_TRUE(Contains(log, "Registered the 32-bit camera")) << log;

    std::vector<std::wstring> expectedFiles = {folder_ + L"\\uninstall.exe"};
    for (View view : Views()) {
        const char* arch = view == View::View64 ? "x64" : "x86";
        expectedFiles.push_back(Installed(arch, release_.version));
        for (const wchar_t* name : {L"vcam-producer.exe", L"vostrelan_virtual_camera_placeholder.png"}) {
            expectedFiles.push_back(folder_ + L"\\" + Widen(arch) + L"\\" + name);
        }
    }
    if (Is64BitWindows()) {
        expectedFiles.push_back(folder_ + L"\\x64\\vcam-camera.exe");
        expectedFiles.push_back(folder_ + L"\\x64\\vcam-camera-logon.exe");
    }
    std::vector<std::wstring> files = FilesUnder(folder_);
    std::sort(expectedFiles.begin(), expectedFiles.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Joined(files), Joined(expectedFiles)) << "the installed files";
    ExpectRegisteredFrom(release_.version, "after the install");

    // The Apps & Features entry, in the native view alone.
    const View entry = EntryView();
    const std::wstring uninstaller = L"\"" + folder_ + L"\\uninstall.exe\"";
    const struct {
        const wchar_t* value;
        std::wstring expected;
    } strings[] = {
        {L"DisplayName", L"VostrelanVirtualCamera"},
        {L"DisplayVersion", Widen(release_.version)},
        {L"Publisher", L"The VostrelanVirtualCamera developers"},
        {L"InstallLocation", folder_},
        // Run where it is installed (_?=), so that the caller waits for its result.
        {L"UninstallString", uninstaller + L" _?=" + folder_},
        {L"QuietUninstallString", uninstaller + L" /S _?=" + folder_},
    };
    for (const auto& value : strings) {
        EXPECT_EQ(Narrow(ReadString(entry, UninstallKey(), value.value).value_or(L"(missing)")), Narrow(value.expected))
            << Narrow(value.value);
    }
    EXPECT_EQ(ReadDword(entry, UninstallKey(), L"NoModify").value_or(0), 1u);
    EXPECT_EQ(ReadDword(entry, UninstallKey(), L"NoRepair").value_or(0), 1u);
    const DWORD kib = static_cast<DWORD>(BytesUnder(folder_) / 1024);
    const DWORD estimated = ReadDword(entry, UninstallKey(), L"EstimatedSize").value_or(0);
    EXPECT_TRUE(estimated + 1 >= kib && estimated <= kib + 1) << "EstimatedSize " << estimated << " KiB, the folder "
                                                                << kib << " KiB";
    if (Is64BitWindows()) {
        EXPECT_FALSE(KeyExists(View::View32, UninstallKey())) << "an entry in the 32-bit view";
    }

    ExpectListedAndCaptured("after the install");
    if (Is64BitWindows()) {
        // Options set through the installed command: the uninstall takes them along.
        std::string output;
        EXPECT_EQ(VcamTest::RunToEnd(folder_ + L"\\x64\\vcam-camera.exe", L"--set mirror=on", output), 0) << output;
        EXPECT_TRUE(Exists(OptionsFolder() + L"\\options.txt")) << output;
    }

    ASSERT_EQ(Uninstall(log), 0);
    EXPECT_TRUE(Contains(log, "is uninstalled")) << log;
    ExpectNothingLeft("after the uninstall");
    for (const Client& client : clients_) {
        EXPECT_FALSE(Lists(client)) << client.name << " lists the uninstalled camera";
    }
}

// Running captures keep both DLLs loaded and the installed 64-bit producer runs: the next version
// goes in beside them and is registered, the producer's new program takes its name, the captures
// and the producer run on, new captures get the new version, and once nothing uses the old
// copies any more the next install deletes them.
TEST_F(Installer, UpgradesWhileCapturesAndTheProducerRun) {
    ASSERT_TRUE(Is64BitWindows()) << "the upgrade is tested on 64-bit Windows, with both cameras";
    std::string log;
    ASSERT_EQ(Install(release_, log), 0);
    VcamTest::ChildProcess holders[2];
    for (int i = 0; i < 2; ++i) HoldCamera(holders[i], clients_[i], 10);
    VcamTest::ChildProcess producer;
    const std::wstring producerProgram = folder_ + L"\\x64\\vcam-producer.exe";
    ASSERT_TRUE(producer.Start(producerProgram, L"--size 320x240 --seconds 60 --quiet"));

    ASSERT_EQ(Install(next_, log), 0);
    EXPECT_TRUE(Contains(log, "stay in use by running applications")) << log;
    ExpectRegisteredFrom(next_.version, "after the upgrade");
    for (const char* arch : {"x64", "x86"}) {
        EXPECT_TRUE(Exists(Installed(arch, release_.version))) << "the upgrade deleted the " << arch << " DLL in use";
    }
    EXPECT_EQ(ReadFileBytes(producerProgram), ReadFileBytes(nextProducer_)) << "the next producer is not installed";
    EXPECT_TRUE(Exists(producerProgram + L".old1")) << "the running producer's program was not put aside";
    EXPECT_TRUE(producer.Running()) << "the producer did not survive the upgrade";
    EXPECT_EQ(Narrow(ReadString(EntryView(), UninstallKey(), L"DisplayVersion").value_or(L"")), next_.version);
    producer.Kill();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(holders[i].Wait(kClientTimeoutMs), 0) << "the " << clients_[i].name
                                                        << " capture that held the DLL through the upgrade:\n"
                                                        << holders[i].Output();
    }
    ExpectListedAndCaptured("after the upgrade");

    // Again, with the SDK this time, as a developer would add it.
    ASSERT_EQ(Install(next_, log, L" /SDK"), 0);
    for (const char* arch : {"x64", "x86"}) {
        EXPECT_FALSE(Exists(Installed(arch, release_.version))) << "the old " << arch << " copy is left unused";
    }
    EXPECT_FALSE(Exists(producerProgram + L".old1")) << "the old producer program is left after it ended";
    ExpectRegisteredFrom(next_.version, "after installing the next version again");
    const std::vector<std::wstring> sdk = FilesUnder(folder_ + L"\\sdk");
    const std::wstring header = L"\\vcam_feed_format.h";
    EXPECT_NE(std::find_if(sdk.begin(), sdk.end(),
                           [&](const std::wstring& file) {
                               return file.size() >= header.size() &&
                                      file.compare(file.size() - header.size(), header.size(), header) == 0;
                           }),
              sdk.end())
        << "/SDK did not install the feed format header:" << Joined(sdk);
    // An upgrade keeps the SDK it finds, as this version's files alone.
    const std::wstring stale = folder_ + L"\\sdk\\from_an_older_version.h";
    CloseHandle(CreateFileW(stale.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(Exists(stale));
    ASSERT_EQ(Install(next_, log), 0);
    EXPECT_EQ(Joined(FilesUnder(folder_ + L"\\sdk")), Joined(sdk)) << "the SDK after an upgrade without /SDK";
    ASSERT_EQ(Uninstall(log), 0);
    ExpectNothingLeft("after the uninstall");
}

// A registration that fails (here: a damaged 32-bit DLL) fails the setup with its cause, and the
// computer is as before: nothing installed on a fresh one, the earlier version over an install.
TEST_F(Installer, FailedRegistrationFailsWithItsMessageAndRestoresTheComputer) {
    ASSERT_TRUE(Is64BitWindows()) << "tested on 64-bit Windows, where the 64-bit registration goes first";
    const std::string failure = "FAILED to register the 32-bit camera: ";
    const std::string cause =
        "\" exited with code 3 (Windows could not load the DLL: the file is damaged, of the wrong architecture, or "
        "blocked).";
    const std::string damaged = Narrow(Installed("x86", broken_.version));
    std::string log;
    EXPECT_EQ(Install(broken_, log), 2);
    EXPECT_TRUE(Contains(log, failure) && Contains(log, damaged + cause)) << log;
    ExpectNothingLeft("after a failed install");

    ASSERT_EQ(Install(release_, log), 0);
    EXPECT_EQ(Install(broken_, log), 2);
    EXPECT_TRUE(Contains(log, failure) && Contains(log, damaged + cause)) << log;
    ExpectRegisteredFrom(release_.version, "after a failed upgrade");
    EXPECT_EQ(Narrow(ReadString(EntryView(), UninstallKey(), L"DisplayVersion").value_or(L"")), release_.version);
    for (const char* arch : {"x64", "x86"}) {
        EXPECT_FALSE(Exists(Installed(arch, broken_.version))) << "the failed version's " << arch << " copy is left";
    }
    ExpectCaptures(clients_.back(), kCaptureSizes[0], "after a failed upgrade");
    ASSERT_EQ(Uninstall(log), 0);
    ExpectNothingLeft("after the uninstall");
}

// Sets an environment variable for the programs this one starts, for the object's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t before[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(name, before, MAX_PATH);
        had_ = length > 0 && length < MAX_PATH;
        if (had_) before_.assign(before, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? before_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring before_;
};

// The Windows 11 step as Windows 11 would answer it: vcam-camera.exe --setup after both
// registrations, its failure failing the setup with its meaning and taking the registrations
// back; --teardown first in the uninstaller, whose failure keeps the camera and its files.
TEST_F(Installer, RunsTheWindows11StepAndFailsWithIt) {
    ASSERT_TRUE(Is64BitWindows()) << "the Windows 11 camera is 64-bit only";
    const std::wstring calls = work_ + L"\\camera-calls.txt";
    const ScopedVariable callLog(L"VCAM_TEST_CAMERA_LOG", calls);
    const auto callsMade = [&] {
        const std::vector<char> text = ReadFileBytes(calls);
        DeleteFileW(calls.c_str());
        std::string made(text.begin(), text.end());
        made.erase(std::remove(made.begin(), made.end(), '\r'), made.end());
        return made;
    };
    const std::string tool = Narrow(folder_) + "\\x64\\vcam-camera.exe";
    std::string log;
    {
        const ScopedVariable exit(L"VCAM_TEST_CAMERA_EXIT", L"5");
        EXPECT_EQ(Install(standIn_, log), 2);
        EXPECT_TRUE(Contains(log, "FAILED to install the Windows 11 camera: \"" + tool +
                                      "\" --setup exited with code 5 (the 64-bit DLL did not register the "
                                      "camera's class)."))
            << log;
        EXPECT_EQ(callsMade(), "--setup\n");
        ExpectNothingLeft("after a failed Windows 11 step");
    }
    {
        const ScopedVariable exit(L"VCAM_TEST_CAMERA_EXIT", L"0");
        ASSERT_EQ(Install(standIn_, log), 0);
        EXPECT_FALSE(Contains(log, "Note:")) << log;
        EXPECT_EQ(callsMade(), "--setup\n");
    }
    {
        const ScopedVariable exit(L"VCAM_TEST_CAMERA_EXIT", L"1");
        EXPECT_EQ(Uninstall(log), 2);
        EXPECT_TRUE(Contains(log, "FAILED to remove the Windows 11 camera: \"" + tool +
                                      "\" --teardown exited with code 1 (a system call failed). The installed files "
                                      "were left alone."))
            << log;
        EXPECT_EQ(callsMade(), "--teardown\n");
        ExpectRegisteredFrom(standIn_.version, "after a failed removal of the Windows 11 camera");
        EXPECT_TRUE(KeyExists(EntryView(), UninstallKey())) << "the entry went, the camera stays";
    }
    {
        const ScopedVariable exit(L"VCAM_TEST_CAMERA_EXIT", L"0");
        ASSERT_EQ(Uninstall(log), 0);
        EXPECT_EQ(callsMade(), "--teardown\n");
        ExpectNothingLeft("after the uninstall");
    }
}

// ARM64 Windows runs the 32-bit setup too, but the camera has no ARM64 build: refused, nothing
// changed.
TEST_F(Installer, RefusesAnotherArchitecture) {
    const ScopedVariable arm(Is64BitWindows() ? L"PROCESSOR_ARCHITEW6432" : L"PROCESSOR_ARCHITECTURE", L"ARM64");
    std::string log;
    EXPECT_EQ(Install(release_, log), 2);
    EXPECT_TRUE(Contains(log, "This setup is for x86 and x64 Windows; this computer reports the processor "
                              "architecture \"ARM64\"."))
        << log;
    ExpectNothingLeft("after a refused install");
}

// Uninstalling while a capture holds the 64-bit DLL: the camera is gone at once, the file in use
// is set aside and deleted when Windows starts next (here: Wine's restart).
TEST_F(Installer, UninstallWhileACaptureRunsRemovesTheCameraAndTheFilesAtRestart) {
    ASSERT_TRUE(Is64BitWindows()) << "tested with the 64-bit client";
    std::string log;
    ASSERT_EQ(Install(release_, log), 0);
    VcamTest::ChildProcess holder;
    HoldCamera(holder, clients_.back(), 8);
    ASSERT_EQ(Uninstall(log), 0);
    EXPECT_TRUE(Contains(log, "Running applications still use files")) << log;
    EXPECT_TRUE(RegistrationsLeft().empty()) << "still registered:" << Joined(RegistrationsLeft());
    EXPECT_FALSE(KeyExists(EntryView(), UninstallKey()));
    for (const Client& client : clients_) {
        EXPECT_FALSE(Lists(client)) << client.name << " lists the uninstalled camera";
    }

    EXPECT_TRUE(WaitUntilGone(folder_ + L"\\uninstall.exe")) << "the uninstaller is left";
    const std::wstring setAside = Installed("x64", release_.version) + L".uninstalled";
    EXPECT_EQ(Joined(FilesUnder(folder_)), Joined({setAside})) << "what stays in use";
    const std::vector<std::wstring> pending = PendingDeletions();
    EXPECT_NE(std::find_if(pending.begin(), pending.end(),
                           [&](const std::wstring& file) { return lstrcmpiW(file.c_str(), setAside.c_str()) == 0; }),
              pending.end())
        << "not deleted at the next restart:" << Joined(pending);
    EXPECT_EQ(holder.Wait(kClientTimeoutMs), 0) << "the capture that held the DLL:\n" << holder.Output();

    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    std::string output;
    ASSERT_EQ(VcamTest::RunToEnd(std::wstring(system) + L"\\wineboot.exe", L"-r", output, kSetupTimeoutMs), 0)
        << output;
    EXPECT_FALSE(Exists(folder_)) << "left after the restart:" << Joined(FilesUnder(folder_));
}

}  // namespace
}  // namespace InstallerTest
