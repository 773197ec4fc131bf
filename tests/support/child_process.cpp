/*
 * Runs a child process with its output going into a pipe that a thread of this process empties.
 * Start makes the pipes, launches the program and starts Drain, which appends to text_ until the
 * pipe ends; Wait joins that thread before it hands out the exit code. The destructor ends the
 * child first, then the reader, and closes the pipe the reader uses last. RunToEnd wraps the whole
 * sequence in one call.
 */
#include "tests/support/child_process.h"

#include <cstdio>

namespace VcamTest {

std::wstring BesideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    // The call fills self before the string is built from it, and its return value is the length.
    // If it fails, the path is empty, find_last_of gives npos, npos + 1 wraps to 0, and the result
    // is the bare name.
    std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + name;
}

ChildProcess::~ChildProcess() {
    if (process_) {
        // A zero wait only asks whether the child still runs, so one that has ended keeps its own
        // exit code instead of 99.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
    }
    CloseInput();
    if (reader_) {
        WaitForSingleObject(reader_, 5000);
        CloseHandle(reader_);
    }
    if (output_) CloseHandle(output_);
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments, bool withInput,
                         DWORD creationFlags) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr, inRead = nullptr;
    if (!CreatePipe(&output_, &outWrite, &inherit, 0)) return false;
    // Only the write end is meant for the child; this process keeps the read end to itself.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    if (withInput) {
        if (!CreatePipe(&inRead, &input_, &inherit, 0)) return false;
        // If the child inherited the write end of its own input, CloseInput would not bring it to
        // end of file, because a writer would still be open.
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    startup.hStdInput = withInput ? inRead : GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    // Under Wine a new process can fail to start now and then on a loaded machine (its loader
    // could not set up the address space it needs) with nothing wrong in the program; a few
    // attempts tell that apart from a program that cannot start, and each failure is reported.
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        // Built anew for each attempt because CreateProcessW may change the buffer it is given.
        // The quotes keep a path with spaces together as the first argument.
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, creationFlags, nullptr,
                                 nullptr, &startup, &info);
        if (!started) {
            std::fprintf(stderr, "starting %ls failed (attempt %d, error %lu)\n", program.c_str(), attempt,
                         GetLastError());
            if (attempt < 3) Sleep(200);
        }
    }
    // The child has its own copy by now. While this one stayed open, ReadFile in Drain would never
    // report the end of the pipe.
    CloseHandle(outWrite);
    if (inRead) CloseHandle(inRead);
    if (!started) return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    // Reading runs beside the child from the start: a child that fills the pipe blocks until
    // someone reads, and would then never exit for Wait.
    reader_ = CreateThread(nullptr, 0, &ChildProcess::Drain, this, 0, nullptr);
    return true;
}

bool ChildProcess::Write(const void* data, DWORD bytes) {
    DWORD written = 0;
    return input_ && WriteFile(input_, data, bytes, &written, nullptr) && written == bytes;
}

void ChildProcess::CloseInput() {
    if (input_) CloseHandle(input_);
    input_ = nullptr;
}

// Also gives -1 when nothing was started. Codes above 0x7FFFFFFF come out negative: 0xC0000005
// gives -1073741819.
int ChildProcess::Wait(DWORD ms) {
    if (process_ == nullptr || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // The process can end before its last output has been read, so the reader is given time to
    // reach the end of the pipe.
    if (reader_) WaitForSingleObject(reader_, 5000);
    return static_cast<int>(code);
}

bool ChildProcess::Kill() {
    return process_ && TerminateProcess(process_, 99) && WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
}

// Ends when ReadFile fails, which happens once the last write handle to the pipe is closed.
DWORD WINAPI ChildProcess::Drain(void* self) {
    auto* child = static_cast<ChildProcess*>(self);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(child->output_, buffer, sizeof buffer, &got, nullptr) && got > 0) child->text_.append(buffer, got);
    return 0;
}

// A result of -2 means the program could not be started, apart from -1 for a time-out. A program
// still running then is ended by the destructor of child.
int RunToEnd(const std::wstring& program, const std::wstring& arguments, std::string& output, DWORD ms) {
    ChildProcess child;
    if (!child.Start(program, arguments)) return -2;
    const int code = child.Wait(ms);
    output = child.Output();
    return code;
}

}  // namespace VcamTest
