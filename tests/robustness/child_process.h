// A program beside the test program, started as a process of its own and killed (if still
// running) when the object goes.
#ifndef VCAM_TESTS_ROBUSTNESS_CHILD_PROCESS_H
#define VCAM_TESTS_ROBUSTNESS_CHILD_PROCESS_H

#include <windows.h>

#include <string>

#include "tests/server/camera_dll.h"

class ChildProcess {
public:
    ChildProcess(const wchar_t* program, const std::wstring& arguments) {
        std::wstring command = L"\"" + CameraDll::BesideThisProgram(program) + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    HANDLE Handle() const { return process_; }
    bool Started() const { return process_ != nullptr; }

    // The exit code once the process has ended within `timeoutMs`; STILL_ACTIVE otherwise.
    DWORD WaitForExit(DWORD timeoutMs) {
        DWORD code = STILL_ACTIVE;
        if (process_ != nullptr && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_, &code);
        }
        return code;
    }

    void Kill() {
        if (process_ == nullptr) return;
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
    HANDLE process_ = nullptr;
};

#endif
