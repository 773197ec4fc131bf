// vcam-process-figures NAME.exe: prints the process id, the open handles and the commit charge
// (private bytes) of the running process with that executable name, for the soak script, which
// watches a capture application for growth:   pid 264 handles 68 commit 96743424
// vcam-process-figures --status NAME.exe: what the system says about every process of that name,
// for the soak's hang report:   pid 264 ffmpeg.exe: running, 11 threads
// Exit code 1 when no such process runs.
//
// Handles are counted in the system's handle table, because Wine 8 answers GetProcessHandleCount
// with 0; the commit charge is PrivateUsage, or PagefileUsage where Wine leaves PrivateUsage 0
// (Windows gives both the same value).
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// One entry of the handle table that NtQuerySystemInformation gives for class 16.
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ACCESS_MASK access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = LONG(0xC0000004);

// The processes the system lists under that executable name.
std::vector<PROCESSENTRY32W> ProcessesNamed(const wchar_t* name) {
    std::vector<PROCESSENTRY32W> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0) found.push_back(entry);
    CloseHandle(snapshot);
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
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        DWORD code = 0;
        if (!process) {
            std::printf("cannot be opened (error %lu)", GetLastError());
        } else if (!GetExitCodeProcess(process, &code)) {
            std::printf("no exit code (error %lu)", GetLastError());
        } else if (code != STILL_ACTIVE) {
            std::printf("exiting with code %lu", code);
        } else {
            std::printf("running");
        }
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) std::printf(", signalled (ended)");
        if (process) CloseHandle(process);
        std::printf(", %lu threads\n", entry.cntThreads);
    }
    return 0;
}

long HandlesFromTable(DWORD pid) {
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(), ULONG(buffer.size()), &needed);
        if (status == kInfoLengthMismatch) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 4096));
            continue;
        }
        if (status != 0) return -1;
        const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
        const size_t fits = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
        long count = 0;
        for (ULONG i = 0; i < table->count && i < fits; ++i)
            if (table->entries[i].ownerPid == pid) ++count;
        return count;
    }
    return -1;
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
    const HANDLE process = pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid) : nullptr;
    if (!process) {
        std::fprintf(stderr, "vcam-process-figures: no process %ls\n", argv[1]);
        return 1;
    }
    DWORD handles = 0;
    long count = GetProcessHandleCount(process, &handles) && handles != 0 ? long(handles) : HandlesFromTable(pid);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    SIZE_T commit = 0;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory))
        commit = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    CloseHandle(process);
    std::printf("pid %lu handles %ld commit %llu\n", pid, count, static_cast<unsigned long long>(commit));
    return 0;
}
