// The real vcam-camera.exe --status and --set in the options prefix, against real registrations
// (the DLL beside this program registered through its own DllRegisterServer), a settings file of
// bad syntax and an oversized placeholder beside that DLL, a running producer's feed, and the
// options file as --set writes it and as others may have made it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "camera/options_file.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/camera_dll.h"
#include "tests/support/child_process.h"
#include "tests/support/options_file.h"
#include "sdk/vcam_feed.h"

namespace {

using VcamTest::BesideThisProgram;

#ifdef _WIN64
// Expected texts are built with this word, so the same tests serve both builds; the command beside
// the test is expected to report on cameras of the test's own bitness.
constexpr const char* kArchitecture = "64-bit";
#else
constexpr const char* kArchitecture = "32-bit";
#endif

// The exit code is -1 until the command has been run.
struct CommandRun {
    int exitCode = -1;
    std::string output;
};

// The command's exit code and output, its text mode's line ends made plain.
CommandRun Camera(const std::wstring& arguments) {
    CommandRun run;
    std::string output;
    run.exitCode = VcamTest::RunToEnd(BesideThisProgram(L"vcam-camera.exe"), arguments, output);
    // Without carriage returns, an expected text can end in a plain line break and so prove that
    // nothing more follows on its line.
    for (char c : output)
        if (c != '\r') run.output += c;
    return run;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += char(c);  // the paths here are ASCII
    return narrow;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS empties an existing file, so a test can write shorter contents over longer
    // ones. The handle is closed before returning, which matters because it shares nothing and the
    // command could not open the file meanwhile.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool done = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return done;
}

std::string ReadBytes(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads as this text, so a comparison of before and after also
    // notices a file that appeared or vanished.
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    // Only the first 8192 bytes are returned; a longer file would be compared by its beginning
    // alone.
    char buffer[8192];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// The start of a PNG whose header says width x height; the rest is never decoded.
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The length 8 must be given, because the text starts with zero bytes and would otherwise be
    // taken as empty. It is the chunk's four-byte length, 13, followed by its four-letter type.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the highest byte first: 640 becomes 00 00 02 80, and 30000 becomes
    // 00 00 75 30.
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xFF);
    return bytes + std::string(64, '\0');
}

// The DLL beside this program, registered for the test's length; the files it reads beside it are
// removed afterwards.
class StatusTest : public testing::Test {
protected:
    // Options left by an earlier run would change what the command reports, so they are removed
    // first. COM must answer S_OK exactly: S_FALSE would mean that this thread was already
    // initialised.
    void SetUp() override {
        VcamTest::OptionsFile::Remove();
        ASSERT_TRUE(dll_.Complete());
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        // Set only after RegisterServer succeeded, so a test that never registered does not
        // unregister anything. This comes before CoUninitialize, while COM is still up.
        if (registered_) dll_.UnregisterServer();
        DeleteFileW(SettingsFile().c_str());
        DeleteFileW(BesideThisProgram(L"vostrelan_virtual_camera_placeholder.png").c_str());
        VcamTest::OptionsFile::Remove();
        CoUninitialize();
    }
    void Register() {
        ASSERT_EQ(dll_.RegisterServer(), S_OK);
        registered_ = true;
    }
    static std::wstring SettingsFile() { return BesideThisProgram(L"VostrelanVirtualCamera.txt"); }
    std::string DllPath() const { return Narrow(dll_.FileName()); }

    CameraDll dll_;
    bool registered_ = false;
};

// Looks for one part of the output and prints the whole of it on failure. It does not stop the
// test, so one run can show several missing parts.
void ExpectSays(const CommandRun& run, const std::string& part) {
    EXPECT_NE(run.output.find(part), std::string::npos) << "missing: " << part << "\n" << run.output;
}

// With neither a registration nor a feed, the command must still explain itself and end with 6,
// not with the 8 that the tests below expect when something needs attention.
TEST_F(StatusTest, WithoutRegistrationNoCameraIsThere) {
    const CommandRun run = Camera(L"--status");
    EXPECT_EQ(run.exitCode, 6) << run.output;
    ExpectSays(run, "DirectShow camera, " + std::string(kArchitecture) + ": not registered");
    ExpectSays(run, "no camera is registered: run the setup");
}

TEST_F(StatusTest, ARegisteredCameraIsFoundWhereItIsAndWhatItOffersIsSaid) {
    Register();
    // 640x480 is within the 4096x4096 limit, so the size check passes and the refusal has to come
    // from decoding.
    ASSERT_TRUE(WriteBytes(BesideThisProgram(L"vostrelan_virtual_camera_placeholder.png"), PngHeader(640, 480)));
    const CommandRun run = Camera(L"--status");
    ExpectSays(run, "DirectShow camera, " + std::string(kArchitecture) + ": " + DllPath() + "\n");
    ExpectSays(run, std::string(kArchitecture) + " applications get NV12 1920x1080 at 30 fps first, from the defaults");
    ExpectSays(run, "settings file " + Narrow(SettingsFile()) + ": none there");
    // A header the camera takes, over pixels that are no PNG at all: refused by the decoder.
    ExpectSays(run, "vostrelan_virtual_camera_placeholder.png: not shown (it cannot be decoded)");
    ExpectSays(run, "Producer: none (no feed)");
#ifdef _WIN64
    // A 64-bit Windows with the 64-bit camera alone: its 32-bit applications see none.
    ExpectSays(run, "Media Foundation class: " + DllPath());
    ExpectSays(run, "the 32-bit DirectShow camera is not registered");
#endif
    // The undecodable picture is enough for 8 in both builds; in the 64-bit one the missing 32-bit
    // camera is a second reason.
    EXPECT_EQ(run.exitCode, 8) << run.output;

    // Without the picture that does not decode, a 32-bit Windows with its one camera is all well.
    DeleteFileW(BesideThisProgram(L"vostrelan_virtual_camera_placeholder.png").c_str());
    // Run again with the picture gone, to separate the two reasons. The 64-bit build stays at 8
    // because its 32-bit camera is still not registered, while the 32-bit build drops to 0.
    const CommandRun clean = Camera(L"--status");
    ExpectSays(clean, "none there; without a producer the camera shows grey");
#ifdef _WIN64
    EXPECT_EQ(clean.exitCode, 8) << clean.output;
#else
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    ExpectSays(clean, "All is well.");
#endif
}

TEST_F(StatusTest, ExplainsABadSettingsFileAndAnOversizedPlaceholder) {
    Register();
    // The width's four digits fill columns 1 to 4, so the x stands in column 5, the place the
    // message must name.
    ASSERT_TRUE(WriteBytes(SettingsFile(), "1280x720-333333"));
    ASSERT_TRUE(WriteBytes(BesideThisProgram(L"vostrelan_virtual_camera_placeholder.png"), PngHeader(30000, 30000)));
    const CommandRun run = Camera(L"--status");
    EXPECT_EQ(run.exitCode, 8) << run.output;
    ExpectSays(run, "settings file " + Narrow(SettingsFile()) +
                        ": ignored (line 1, column 5: expected '-' right after the width, found 'x')");
    ExpectSays(run, "placeholder " + Narrow(BesideThisProgram(L"vostrelan_virtual_camera_placeholder.png")) +
                        ": not shown (the picture is 30000x30000; at most 4096x4096 is shown)");
    ExpectSays(run, "Needs attention:");
    ExpectSays(run, "  - the " + std::string(kArchitecture) + " settings file " + Narrow(SettingsFile()) + " is ignored");

    // The same faults must come out as JSON with the same exit code and the position as separate
    // numbers.
    const CommandRun json = Camera(L"--status --json");
    EXPECT_EQ(json.exitCode, 8);
    ExpectSays(json, "\"exit_code\": 8");
    ExpectSays(json, "\"state\": \"ignored\", \"reason\": \"expected '-' right after the width, found 'x'\", \"line\": 1, "
                     "\"column\": 5");
    ExpectSays(json, "\"state\": \"refused\", \"reason\": \"the picture is 30000x30000; at most 4096x4096 is shown\"");
    // The output has to start with the object itself; a line printed ahead of it would break a
    // program that parses it.
    EXPECT_EQ(json.output.front(), '{') << json.output;

    // This text has the right form, with '-' after the width, so it gets past the syntax check and
    // is refused for its size instead.
    ASSERT_TRUE(WriteBytes(SettingsFile(), "16384-16384-333333"));
    ExpectSays(Camera(L"--status"), "the width 16384 is above 4096, the largest side the camera offers");
}

// The producer as the feeding library makes its feed, publishing while the command watches.
TEST_F(StatusTest, TellsARunningProducersSizeRateAndOwner) {
    Register();
    // The file asks for another size and rate than the feed, so the output shows which of them the
    // camera follows.
    ASSERT_TRUE(WriteBytes(SettingsFile(), "640-480-333333"));
    VcamFeed* feed = nullptr;
    // The interval is in units of 100 nanoseconds: 10000000 / 400000 gives the 25 fps expected
    // below.
    ASSERT_EQ(vcam_feed_create(1280, 720, 400000, &feed), VCAM_FEED_OK);
    std::atomic<bool> publishing{true};
    // Publishes every 40 ms or so, in step with 25 fps, since the command must see frames arriving
    // while it watches. The thread uses feed, so it is joined before vcam_feed_close.
    std::thread publisher([&] {
        while (publishing) {
            vcam_feed_publish_buffer(feed);
            Sleep(40);
        }
    });
    const CommandRun run = Camera(L"--status");
    publishing = false;
    publisher.join();
    ExpectSays(run, "Producer: running, 1280x720 at 25 fps, publishing, owned by ");
    EXPECT_EQ(run.output.find("owned by \n"), std::string::npos) << "an owner without a name";
    ExpectSays(run, std::string(kArchitecture) + " applications get NV12 1280x720 at 25 fps first, from the producer");
    ExpectSays(run, "settings file " + Narrow(SettingsFile()) + ": not read while a producer's feed exists\n");

    // The feed is still open but nobody publishes any more: the producer must still count as
    // running, with publishing false. Only closing the feed makes it disappear from the status.
    const CommandRun frozen = Camera(L"--status --json");
    ExpectSays(frozen, "\"state\": \"running\"");
    ExpectSays(frozen, "\"publishing\": false");
    vcam_feed_close(feed);
    ExpectSays(Camera(L"--status"), "Producer: none (no feed)");
}

TEST_F(StatusTest, SetWritesOptionsTheCamerasUseAndRefusesWhatTheyWouldNot) {
    Register();
    CommandRun set = Camera(L"--set aspect=fit mirror=on size=1280x720");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // Scaling was not set, so the command fills in its default, nearest, when it lists the options
    // in force.
    ExpectSays(set, "options for every camera of this computer: aspect fit, mirror on, scaling nearest, size 1280x720");
    const std::string written = ReadBytes(OptionsFilePath());
    // The file holds only what was set: mirror is followed directly by size, with no line for
    // scaling.
    EXPECT_NE(written.find("\naspect = fit\nmirror = on\nsize = 1280x720\n"), std::string::npos) << written;
    CommandRun status = Camera(L"--status");
    ExpectSays(status, "options.txt: aspect fit, mirror on, scaling nearest, size 1280x720");
    ExpectSays(status, std::string(kArchitecture) + " applications get NV12 1280x720 at 30 fps first, from the options");

    // One change at a time keeps the others; NAME= puts one back.
    EXPECT_EQ(Camera(L"--set size= scaling=smooth").exitCode, 0);
    // The line break right after smooth shows that the size is gone, as it would be listed after
    // the scaling.
    ExpectSays(Camera(L"--status"), "options.txt: aspect fit, mirror on, scaling smooth\n");

    // An unknown name, a size out of range, and a good assignment next to a bad one. The last must
    // be refused as a whole, so the file has to stay the same byte for byte.
    for (const wchar_t* wrong : {L"--set bogus=1", L"--set size=8192x8192", L"--set aspect=fit mirror=maybe"}) {
        SCOPED_TRACE(Narrow(wrong));
        const std::string before = ReadBytes(OptionsFilePath());
        set = Camera(wrong);
        EXPECT_EQ(set.exitCode, 2) << set.output;
        ExpectSays(set, "nothing was changed");
        EXPECT_EQ(ReadBytes(OptionsFilePath()), before);
    }
}

// A file anyone may change is ignored, and the status says so; --set writes it anew.
TEST_F(StatusTest, OptionsOthersMayChangeAreIgnoredUntilSetWritesThemAnew) {
    Register();
    {
        const VcamTest::OptionsFile options("aspect = fill\n");
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // Gives full access to the system, the administrators and the owner, and in its last entry
        // rights to Everyone (WD). That entry is what makes the file one that others may change.
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)(A;;0x1301bf;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL access = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
        // Replaces the access list alone; the owner stays as it was. The list points into
        // descriptor, which may therefore be freed only after this call.
        ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(OptionsFilePath().c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, access, nullptr),
                  DWORD(ERROR_SUCCESS));
        LocalFree(descriptor);
        const CommandRun status = Camera(L"--status");
        EXPECT_EQ(status.exitCode, 8);
        ExpectSays(status, "options.txt: ignored (people other than its owner and the administrators may change the "
                           "file, so the camera does not use it");

        const CommandRun set = Camera(L"--set mirror=on");
        EXPECT_EQ(set.exitCode, 0) << set.output;
        ExpectSays(set, "replacing " + Narrow(OptionsFilePath()) + ", which the cameras ignore");
        // Aspect is back at its default, stretch, and not the ignored file's fill: --set starts
        // afresh instead of carrying over values that others could have written.
        ExpectSays(Camera(L"--status"), "options.txt: aspect stretch, mirror on, scaling nearest\n");
    }
}

}  // namespace
