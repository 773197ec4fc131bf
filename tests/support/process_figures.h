// Figures of this process that tests and benchmarks bound: open handles, private bytes, threads.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

struct ProcessFigures {
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

// The process's handle count and private bytes (commit charge). Wine 8 gives 0 for
// GetProcessHandleCount and for PrivateUsage; there the open handles are counted by probing the
// handle values and the commit charge is read from PagefileUsage, which Windows sets to the same.
inline ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    if (!GetProcessHandleCount(GetCurrentProcess(), &figures.handles) || figures.handles == 0) {
        figures.handles = 0;
        DWORD flags;
        for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
            if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++figures.handles;
        }
    }
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        figures.privateBytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    }
    return figures;
}

// Threads of this process: each camera runs one worker, which must end with the camera.
inline unsigned ThreadCount() {
    unsigned count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Waits until no more than `threads` threads are left; false after `timeoutMs`.
inline bool WaitForThreadCount(unsigned threads, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (ThreadCount() > threads) {
        if (GetTickCount64() > end) return false;
        Sleep(5);
    }
    return true;
}
