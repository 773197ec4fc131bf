// The soak's figures helper, vcam-process-figures.exe, run against this test process: the handles
// it counts follow the handles the test opens and closes, and asking while other processes start
// leaves the system running.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

std::wstring OwnExecutableName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

struct Figures {
    unsigned long pid = 0;
    long handles = -1;
    unsigned long long commit = 0;
};

// The helper's answer about this process; false when it fails or answers something else.
bool Measure(Figures& figures, std::string& output) {
    if (VcamTest::RunToEnd(VcamTest::BesideThisProgram(L"vcam-process-figures.exe"), OwnExecutableName(), output) != 0) return false;
    return std::sscanf(output.c_str(), "pid %lu handles %ld commit %llu", &figures.pid, &figures.handles,
                       &figures.commit) == 3;
}

TEST(ProcessFigures, CountsTheHandlesAnotherProcessOpensAndCloses) {
    std::string output;
    Figures before, during, after;
    ASSERT_TRUE(Measure(before, output)) << output;
    EXPECT_EQ(before.pid, GetCurrentProcessId());
    EXPECT_GT(before.handles, 0);
    EXPECT_GT(before.commit, 0u);

    constexpr long kOpened = 40;
    std::vector<HANDLE> events;
    for (long i = 0; i < kOpened; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(Measure(during, output)) << output;
    for (HANDLE event : events) CloseHandle(event);
    ASSERT_TRUE(Measure(after, output)) << output;

    EXPECT_EQ(during.handles - before.handles, kOpened);
    EXPECT_EQ(after.handles, before.handles);
}

// Processes start one after another on a thread of the test while the helper asks about this
// process again and again. Every answer must arrive: when the helper read the system's handle
// table, Wine 8's server crashed here within a second or two (it walks the table of a process that
// has no handle yet, as a starting process has not), and every process of the prefix lost it.
TEST(ProcessFigures, AnswersWhileOtherProcessesStart) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::thread starter([&] {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
        while (!stop) {
            // Nothing handed down (no standard handles, no console), so the new process starts
            // with an empty handle table, as one started from a Unix shell does.
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            std::wstring commandLine = L"\"" + cmd + L"\" /c exit 0";
            PROCESS_INFORMATION info{};
            if (!CreateProcessW(cmd.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                nullptr, &startup, &info))
                break;
            WaitForSingleObject(info.hProcess, 30000);
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
            ++started;
        }
    });
    int answered = 0;
    std::string output;
    for (int i = 0; i < 40; ++i) {
        Figures figures;
        if (!Measure(figures, output) || figures.handles <= 0) {
            ADD_FAILURE() << "answer " << i << ": " << output;
            break;
        }
        ++answered;
    }
    stop = true;
    starter.join();
    EXPECT_EQ(answered, 40);
    EXPECT_GT(started.load(), 0);
}

}  // namespace
