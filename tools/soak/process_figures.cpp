// vcam-process-figures NAME.exe: prints the process id, the open handles and the commit charge
// (private bytes) of the running process with that executable name, for the soak script, which
// watches a capture application for growth:   pid 264 handles 68 commit 96743424
// vcam-process-figures --status NAME.exe: what the system says about every process of that name,
// for the soak's hang report:   pid 264 ffmpeg.exe: running, 11 threads
// Exit code 1 when no such process runs.
//
// Wine 8 answers GetProcessHandleCount with 0; there the handles are counted by duplicating each
// handle value of the process in turn. (The system's handle table, NtQuerySystemInformation class
// 16, is no way out: Wine 8's server crashes on that request while any process of the prefix has no
// handle yet, which every process has for a moment as it starts.) The commit charge is
// PrivateUsage, or PagefileUsage where Wine leaves PrivateUsage 0 (Windows gives both the same).
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "base/unique_handle.h"

namespace {

// The processes the system lists under that executable name.
std::vector<PROCESSENTRY32W> ProcessesNamed(const wchar_t* name) {
    std::vector<PROCESSENTRY32W> found;
    const Base::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0) found.push_back(entry);
    return found;
}

// Whether each process of that name still runs or is on its way out (its exit code is set while
// its last threads end).
int PrintStatus(const wchar_t* name) {
    const std::vector<PROCESSENTRY32W> processes = ProcessesNamed(name);
    if (processes.empty()) {
        std::printf("no process %ls is listed\n", name);
        return 1;
    }
    for (const PROCESSENTRY32W& entry : processes) {
        std::printf("pid %lu %ls: ", entry.th32ProcessID, entry.szExeFile);
        const Base::UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        DWORD code = 0;
        if (!process) {
            std::printf("cannot be opened (error %lu)", GetLastError());
        } else if (!GetExitCodeProcess(process.Get(), &code)) {
            std::printf("no exit code (error %lu)", GetLastError());
        } else if (code != STILL_ACTIVE) {
            std::printf("exiting with code %lu", code);
        } else {
            std::printf("running");
        }
        if (process && WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) std::printf(", signalled (ended)");
        std::printf(", %lu threads\n", entry.cntThreads);
    }
    return 0;
}

// The handle values of another process that are in use. Values are handed out from the lowest free
// one, so the count ends after a long run of values that are not in use. A value that exists but
// cannot be duplicated (the error is not ERROR_INVALID_HANDLE) counts too.
long HandlesByDuplication(HANDLE process) {
    constexpr int kUnusedInARow = 1024;
    long count = 0;
    int unused = 0;
    for (ULONG_PTR value = 4; unused < kUnusedInARow; value += 4) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            CloseHandle(copy);
        } else if (GetLastError() == ERROR_INVALID_HANDLE) {
            ++unused;
            continue;
        }
        ++count;
        unused = 0;
    }
    return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--status") == 0) return PrintStatus(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vcam-process-figures [--status] NAME.exe\n");
        return 2;
    }
    const std::vector<PROCESSENTRY32W> processes = ProcessesNamed(argv[1]);
    const DWORD pid = processes.empty() ? 0 : processes.back().th32ProcessID;
    const Base::UniqueHandle process(
        pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, pid) : nullptr);
    if (!process) {
        std::fprintf(stderr, "vcam-process-figures: no process %ls\n", argv[1]);
        return 1;
    }
    DWORD handles = 0;
    long count = GetProcessHandleCount(process.Get(), &handles) && handles != 0 ? long(handles)
                                                                  : HandlesByDuplication(process.Get());
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    SIZE_T commit = 0;
    if (GetProcessMemoryInfo(process.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory))
        commit = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    std::printf("pid %lu handles %ld commit %llu\n", pid, count, static_cast<unsigned long long>(commit));
    return 0;
}
