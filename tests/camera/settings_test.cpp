// Settings resolution against the real platform: a real feed, a real settings file beside the
// module (in this statically linked test program the module is the program itself), and the host
// test on a real process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "camera/module_paths.h"
#include "camera/settings.h"
#include "producer_feed.h"

namespace {

// A null module handle means the running program. The returned length leaves out the terminating
// zero, and a failed call returns 0, which gives an empty string.
std::wstring ExecutablePath() {
    wchar_t path[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
    return std::wstring(path, length);
}

// Cuts before the last backslash, so callers add their own separator: C:\t\a.exe becomes C:\t.
std::wstring ExecutableDirectory() {
    const std::wstring path = ExecutablePath();
    return path.substr(0, path.rfind(L'\\'));
}

// Passed as the fallback in most tests. The files and feeds here use other values, so getting
// these back shows that neither was used.
constexpr CameraSettings kDefaults{1920, 1080, 333333};

// Keeps the tests apart although they share one real file beside the program. Deleting it both
// before and after each test also covers a file left by a run that broke off. Runs from the same
// directory at the same time would disturb each other.
class SettingsResolution : public testing::Test {
protected:
    // A missing file is the normal case, so the result of the deletion is not checked.
    void SetUp() override { DeleteFileW(SettingsFile().c_str()); }
    void TearDown() override { DeleteFileW(SettingsFile().c_str()); }

    static std::wstring SettingsFile() { return ExecutableDirectory() + L"\\VostrelanVirtualCamera.txt"; }

    // Replaces any earlier content. The handle shares nothing, so it must be closed before
    // settings are resolved or the camera could not open the file. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    static void WriteSettingsFile(const std::string& text) {
        HANDLE file = CreateFileW(SettingsFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        EXPECT_EQ(written, text.size());
        CloseHandle(file);
    }
};

// The settings a new camera resolves, with a reader of its own.
CameraSettings Resolve(const CameraSettings& defaults) {
    FeedReader feed;
    return ReadCameraSetup(defaults, feed).settings;
}

// Compares field by field so that a failure names the value that differs.
void ExpectSettings(const CameraSettings& actual, const CameraSettings& expected) {
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.frameInterval, expected.frameInterval);
}

TEST(ModuleDirectory, IsTheDirectoryOfTheModuleHoldingTheCode) {
    const std::wstring directory = ModuleDirectory();
    EXPECT_EQ(directory, ExecutableDirectory());
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory.back(), L'\\');
}

TEST_F(SettingsResolution, WithoutFeedOrFileGivesTheDefaults) {
    ExpectSettings(Resolve(kDefaults), kDefaults);
    const CameraSettings other{800, 600, 500000};
    ExpectSettings(Resolve(other), other);
}

TEST_F(SettingsResolution, WithoutFeedTakesTheFileBesideTheModule) {
    const struct {
        const char* name;
        std::string text;
        CameraSettings expected;
    } cases[] = {
        {"triple", "1280-720-333333", {1280, 720, 333333}},
        {"line break after it", "640-480-666666\r\n", {640, 480, 666666}},
        {"300 bytes, only the first 127 read",
         std::string(113, ' ') + "1280-720-333333" + std::string(172, '9'), {1280, 720, 33333}},
        {"two numbers", "1280-720", kDefaults},
        {"byte-order mark", "\xEF\xBB\xBF" "1280-720-333333", kDefaults},
        {"odd width", "1281-720-333333", kDefaults},
        {"width above the maximum", "16386-720-333333", kDefaults},
        {"the feed's largest frames, more than applications take", "16384-16384-333333", kDefaults},
        {"the largest side offered", "4096-4096-333333", {4096, 4096, 333333}},
        {"zero frame interval", "1280-720-0", kDefaults},
        {"1000 frames per second", "1280-720-10000", {1280, 720, 10000}},
        {"faster than 1000 frames per second", "1280-720-9999", kDefaults},
        {"negative height", "1280--720-333333", kDefaults},
        {"empty file", "", kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettingsFile(c.text);
        ExpectSettings(Resolve(kDefaults), c.expected);
    }
}

TEST_F(SettingsResolution, FileThatCannotBeOpenedGivesTheDefaults) {
    WriteSettingsFile("1280-720-333333");
    // Held open without sharing by another owner: the camera's own open fails.
    HANDLE holder = CreateFileW(SettingsFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ExpectSettings(Resolve(kDefaults), kDefaults);
    CloseHandle(holder);
    ExpectSettings(Resolve(kDefaults), (CameraSettings{1280, 720, 333333}));
}

// Two applications opening the camera at once both read the file, and so does a camera while an
// editor holds the file open for writing. Each holder opens it as that other party does; share
// modes are checked per open, so a handle of this process stands for one of another process.
TEST_F(SettingsResolution, FileHeldOpenByAnotherReaderOrAWriterIsStillRead) {
    WriteSettingsFile("1280-720-333333");
    const struct {
        const char* name;
        DWORD access;
        DWORD sharing;
    } holders[] = {
        {"another camera reading it", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"an editor holding it open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"an editor that also reads", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.name);
        HANDLE holder = CreateFileW(SettingsFile().c_str(), h.access, h.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        ExpectSettings(Resolve(kDefaults), (CameraSettings{1280, 720, 333333}));
        CloseHandle(holder);
    }
}

// Shared by both threads: start holds them until both exist, and defaultsSeen is raised with
// interlocked increments because either may write it.
struct SettingsRace {
    HANDLE start;
    volatile LONG defaultsSeen;
};

DWORD WINAPI ResolveRepeatedly(void* p) {
    auto* race = static_cast<SettingsRace*>(p);
    WaitForSingleObject(race->start, INFINITE);
    for (int i = 0; i < 300; ++i) {
        if (Resolve(kDefaults).width != 640) InterlockedIncrement(&race->defaultsSeen);
    }
    return 0;
}

// Cameras created on two threads at once, many times over: every one of them reads the file.
TEST_F(SettingsResolution, CamerasResolvingAtOnceAllReadTheFile) {
    WriteSettingsFile("640-480-666666");
    // The event is manual-reset, so one SetEvent releases both threads. An auto-reset event would
    // let one through and leave the other waiting forever.
    SettingsRace race{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    ASSERT_NE(race.start, nullptr);
    HANDLE threads[2];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, &ResolveRepeatedly, &race, 0, nullptr);
        ASSERT_NE(t, nullptr);
    }
    SetEvent(race.start);
    // Both threads use race, which lives on this stack, so they must end before the test returns.
    // The count is then final for all 600 resolutions.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(race.start);
    EXPECT_EQ(race.defaultsSeen, 0) << "resolutions that missed the file";
}

// Room for the header and every slot, each with its own header and a 1280 x 720 frame at one and a
// half bytes per pixel, 1,382,400 bytes.
constexpr uint32_t kFeedBytes = VCAM_HEADER_BYTES + VCAM_SLOT_COUNT * (VCAM_SLOT_HEADER_BYTES + 1280 * 720 * 3 / 2);

TEST_F(SettingsResolution, RunningProducerWinsOverTheFile) {
    WriteSettingsFile("640-480-666666");
    ProducerFeed producer(kFeedBytes, 1280, 720, 400000);
    ASSERT_TRUE(producer.Valid());
    producer.SetState(VCAM_STATE_RUNNING);
    ExpectSettings(Resolve(kDefaults), (CameraSettings{1280, 720, 400000}));
    // The camera's own reader found it, and lets go of it again for the frames to open.
    FeedReader feed;
    ExpectSettings(ReadCameraSetup(kDefaults, feed).settings, (CameraSettings{1280, 720, 400000}));
    EXPECT_FALSE(feed.IsOpen());
}

TEST_F(SettingsResolution, FeedThatIsNotRunningGivesTheDefaultsWithoutReadingTheFile) {
    WriteSettingsFile("640-480-666666");
    ProducerFeed producer(kFeedBytes, 1280, 720, 400000);
    ASSERT_TRUE(producer.Valid());
    for (const int32_t state : {1, 0, int{VCAM_STATE_CLOSED}}) {
        producer.SetState(state);
        ExpectSettings(Resolve(kDefaults), kDefaults);
    }
    // A running producer whose header the camera cannot use counts as not ready.
    producer.SetSize(1280, 0);
    producer.SetState(VCAM_STATE_RUNNING);
    ExpectSettings(Resolve(kDefaults), kDefaults);
    producer.Close();
    ExpectSettings(Resolve(kDefaults), (CameraSettings{640, 480, 666666}));
}

TEST(ProducerHost, ThisTestProgramIsNotTheProducer) { EXPECT_FALSE(IsProducerHost()); }

// Run only in a copy of this program named like the producer application (see the next test).
TEST(ProducerHost, DISABLED_ProgramNamedLikeTheProducerIsTheProducer) { EXPECT_TRUE(IsProducerHost()); }

// The host test looks at the running process, so a renamed copy is started to run just the
// disabled test above, and its exit code carries the result back.
TEST(ProducerHost, CopyOfThisProgramNamedVostrelanExeIsTheProducer) {
    const std::wstring copy = ExecutableDirectory() + L"\\vostrelan.exe";
    ASSERT_TRUE(CopyFileW(ExecutablePath().c_str(), copy.c_str(), FALSE));
    // CreateProcessW may write into the command line, hence a modifiable string. The quotes keep a
    // path with blanks in one piece. Without the flag for disabled tests the child would run
    // nothing and still exit with 0.
    std::wstring commandLine = L"\"" + copy +
                               L"\" --gtest_also_run_disabled_tests"
                               L" --gtest_filter=ProducerHost.DISABLED_ProgramNamedLikeTheProducerIsTheProducer";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for success. A child still running after the
    // 60 seconds reports a nonzero code too.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Comes after the wait because Windows does not delete the file of a running program.
    DeleteFileW(copy.c_str());
}

}  // namespace
