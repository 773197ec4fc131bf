// vcam-process-figures NAME.exe: prints the open handles and the commit charge (private bytes) of
// the running process with that executable name, for the soak script, which watches a capture
// application for growth:   handles 68 commit 96743424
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

DWORD ProcessIdOf(const wchar_t* name) {
    DWORD pid = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0) pid = entry.th32ProcessID;
    CloseHandle(snapshot);
    return pid;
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: vcam-process-figures NAME.exe\n");
        return 2;
    }
    const DWORD pid = ProcessIdOf(argv[1]);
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
    std::printf("handles %ld commit %llu\n", count, static_cast<unsigned long long>(commit));
    return 0;
}
