// Test support: the object namespace of another session, as the system makes one for each user's
// session, so that a test can put a producer's feed where only "Session\<N>\" names reach it. Wine
// runs every process in session 1 and has no other: this makes session N's object directory and
// the link that "Session\<N>\" goes through (\Sessions\BNOLINKS\<N>), for as long as it lives.
// Windows lets only the system make them: there Made() is false and the test skips.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>

extern "C" NTSTATUS NTAPI NtCreateDirectoryObject(PHANDLE directory, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
extern "C" NTSTATUS NTAPI NtCreateSymbolicLinkObject(PHANDLE link, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                                     PUNICODE_STRING target);

namespace VcamTest {

class OtherSessionNamespace {
public:
    explicit OtherSessionNamespace(std::uint32_t session) {
        const std::wstring root = L"\\Sessions\\" + std::to_wstring(session);
        const std::wstring objects = root + L"\\BaseNamedObjects";
        made_ = Create(root, nullptr, handles_[0]) && Create(objects, nullptr, handles_[1]) &&
                Create(L"\\Sessions\\BNOLINKS\\" + std::to_wstring(session), objects.c_str(), handles_[2]);
    }
    ~OtherSessionNamespace() {
        for (HANDLE handle : handles_)
            if (handle != nullptr) CloseHandle(handle);
    }
    OtherSessionNamespace(const OtherSessionNamespace&) = delete;
    OtherSessionNamespace& operator=(const OtherSessionNamespace&) = delete;

    bool Made() const { return made_; }

private:
    // A directory object at path, or, with a target, a symbolic link to it.
    static bool Create(const std::wstring& path, const wchar_t* target, HANDLE& handle) {
        constexpr ACCESS_MASK kDirectoryAllAccess = STANDARD_RIGHTS_REQUIRED | 0xF;
        constexpr ACCESS_MASK kLinkAllAccess = STANDARD_RIGHTS_REQUIRED | 0x1;
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_OPENIF, nullptr, nullptr);
        if (target == nullptr) return NtCreateDirectoryObject(&handle, kDirectoryAllAccess, &attributes) >= 0;
        UNICODE_STRING to;
        RtlInitUnicodeString(&to, target);
        return NtCreateSymbolicLinkObject(&handle, kLinkAllAccess, &attributes, &to) >= 0;
    }

    HANDLE handles_[3] = {};
    bool made_ = false;
};

}  // namespace VcamTest
