// A program run as a process of its own with its standard output and error collected, and
// optionally a pipe to its standard input; killed (if still running) when the object goes.
#pragma once

#include <windows.h>

#include <string>

namespace VcamTest {

// Full path of a file in the directory of the running program.
std::wstring BesideThisProgram(const wchar_t* name);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program arguments`. With withInput, Write() feeds its standard input.
    bool Start(const std::wstring& program, const std::wstring& arguments, bool withInput = false,
               DWORD creationFlags = 0);

    bool Write(const void* data, DWORD bytes);
    void CloseInput();

    // The exit code, or -1 when the program is still running after `ms`.
    int Wait(DWORD ms);
    bool Running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // Ends the program at once, as a crash or the task manager would.
    bool Kill();
    HANDLE Handle() const { return process_; }
    DWORD pid() const { return pid_; }
    // Everything written to standard output and error; complete once Wait gave the exit code.
    const std::string& Output() const { return text_; }

private:
    static DWORD WINAPI Drain(void* self);

    HANDLE process_ = nullptr;
    HANDLE reader_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE input_ = nullptr;
    DWORD pid_ = 0;
    std::string text_;
};

// Runs a program to its end (at most `ms`), giving its exit code (-1 on a time-out) and output.
int RunToEnd(const std::wstring& program, const std::wstring& arguments, std::string& output, DWORD ms = 30000);

}  // namespace VcamTest
