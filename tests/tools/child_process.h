// Test helper: runs a Windows program beside the test executable with its standard output and
// error collected, and optionally a pipe to its standard input.
#ifndef VCAM_TESTS_TOOLS_CHILD_PROCESS_H
#define VCAM_TESTS_TOOLS_CHILD_PROCESS_H

#include <windows.h>

#include <string>

// Full path of a file in the directory of the running test executable.
inline std::wstring BesideTest(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + name;
}

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() {
        if (process_) {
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
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program arguments`. With withInput, Write() feeds its standard input.
    bool Start(const std::wstring& program, const std::wstring& arguments, bool withInput = false,
               DWORD creationFlags = 0) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outWrite = nullptr, inRead = nullptr;
        if (!CreatePipe(&output_, &outWrite, &inherit, 0)) return false;
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        if (withInput) {
            if (!CreatePipe(&inRead, &input_, &inherit, 0)) return false;
            SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outWrite;
        startup.hStdError = outWrite;
        startup.hStdInput = withInput ? inRead : GetStdHandle(STD_INPUT_HANDLE);
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        PROCESS_INFORMATION info{};
        const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                            creationFlags, nullptr, nullptr, &startup, &info);
        CloseHandle(outWrite);
        if (inRead) CloseHandle(inRead);
        if (!started) return false;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
        reader_ = CreateThread(nullptr, 0, &ChildProcess::Drain, this, 0, nullptr);
        return true;
    }

    bool Write(const void* data, DWORD bytes) {
        DWORD written = 0;
        return input_ && WriteFile(input_, data, bytes, &written, nullptr) && written == bytes;
    }
    void CloseInput() {
        if (input_) CloseHandle(input_);
        input_ = nullptr;
    }

    // The exit code, or -1 when the program is still running after `ms`.
    int Wait(DWORD ms) {
        if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        if (reader_) WaitForSingleObject(reader_, 5000);
        return static_cast<int>(code);
    }
    bool Running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // Ends the program at once, as a crash or the task manager would.
    bool Kill() {
        return TerminateProcess(process_, 99) && WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
    }
    DWORD pid() const { return pid_; }
    // Everything written to standard output and error; complete once Wait gave the exit code.
    const std::string& Output() const { return text_; }

private:
    static DWORD WINAPI Drain(void* self) {
        auto* child = static_cast<ChildProcess*>(self);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(child->output_, buffer, sizeof buffer, &got, nullptr) && got > 0)
            child->text_.append(buffer, got);
        return 0;
    }

    HANDLE process_ = nullptr;
    HANDLE reader_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE input_ = nullptr;
    DWORD pid_ = 0;
    std::string text_;
};

// Runs a program to its end (at most `ms`), giving its exit code (-1 on a time-out) and output.
inline int RunToEnd(const std::wstring& program, const std::wstring& arguments, std::string& output,
                    DWORD ms = 30000) {
    ChildProcess child;
    if (!child.Start(program, arguments)) return -2;
    const int code = child.Wait(ms);
    output = child.Output();
    return code;
}

#endif
