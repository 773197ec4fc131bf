// Test helpers: a kernel object's security as the system holds it (the access its list allows, by
// SID, and its integrity label), and the check that it is the token's default access plus one entry
// for the Frame Server, as the feeding library makes the feed and its publish signal.
#ifndef VCAM_TESTS_TOOLS_OBJECT_SECURITY_H
#define VCAM_TESTS_TOOLS_OBJECT_SECURITY_H

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/unique_handle.h"

namespace VcamTest {

// NT SERVICE\FrameServer, as "sc showsid FrameServer" names it.
inline const wchar_t kFrameServerSid[] = L"S-1-5-80-3915894004-2104103821-3047269622-1811662266-774708259";

// The access an access list allows, by SID (as text).
inline std::map<std::wstring, ACCESS_MASK> AllowedAccess(const ACL* acl) {
    std::map<std::wstring, ACCESS_MASK> allowed;
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &entry)) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        wchar_t* text = nullptr;
        if (!ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &text)) continue;
        allowed[text] |= ace->Mask;
        LocalFree(text);
    }
    return allowed;
}

// The access the object's list allows (the handle needs READ_CONTROL); empty when it cannot be read.
inline std::map<std::wstring, ACCESS_MASK> AllowedAccessOf(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    std::map<std::wstring, ACCESS_MASK> allowed = AllowedAccess(dacl);
    LocalFree(descriptor);
    return allowed;
}

// The object's list is the token's default list and one entry more, for the Frame Server, with
// exactly frameServerRights; nobody else is let in, in particular not every Local Service process.
inline void ExpectTheDefaultAccessAndTheFrameServers(HANDLE object, ACCESS_MASK frameServerRights) {
    const std::map<std::wstring, ACCESS_MASK> allowed = AllowedAccessOf(object);
    const auto frameServer = allowed.find(kFrameServerSid);
    ASSERT_NE(frameServer, allowed.end()) << "no entry for the Frame Server";
    EXPECT_EQ(frameServer->second, frameServerRights);
    EXPECT_EQ(allowed.count(L"S-1-5-19"), 0u) << "every Local Service process is let in";

    Base::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
    alignas(void*) BYTE buffer[4096];
    DWORD bytes = 0;
    ASSERT_TRUE(GetTokenInformation(token.Get(), TokenDefaultDacl, buffer, sizeof buffer, &bytes));
    const auto defaults = AllowedAccess(reinterpret_cast<TOKEN_DEFAULT_DACL*>(buffer)->DefaultDacl);
    ASSERT_FALSE(defaults.empty()) << "this system gives objects no default access list";
    for (const auto& [sid, mask] : defaults) {
        SCOPED_TRACE(testing::Message() << "default entry " << std::string(sid.begin(), sid.end()));
        const auto kept = allowed.find(sid);
        ASSERT_NE(kept, allowed.end());
        // The system may store generic rights as the object's specific rights.
        if (kept->second != mask) {
            EXPECT_TRUE(mask & GENERIC_ALL) << std::hex << kept->second << " for " << mask;
        }
    }
    EXPECT_EQ(allowed.size(), defaults.size() + 1) << "an entry nobody asked for";
}

// The integrity label the system holds for an object: level and policy, or none.
struct ObjectLabel {
    bool present = false;
    DWORD level = 0, policy = 0;
};

inline ObjectLabel LabelOf(HANDLE object) {
    ObjectLabel label;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl,
                        &descriptor) != ERROR_SUCCESS) {
        return label;
    }
    void* entry = nullptr;
    if (sacl != nullptr && sacl->AceCount > 0 && GetAce(sacl, 0, &entry) &&
        static_cast<ACE_HEADER*>(entry)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
        auto* ace = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
        PSID sid = &ace->SidStart;
        label.present = true;
        label.level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
        label.policy = ace->Mask;
    }
    LocalFree(descriptor);
    return label;
}

inline DWORD ProcessIntegrity() {
    Base::UniqueHandle token;
    alignas(void*) BYTE buffer[256];
    DWORD bytes = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) ||
        !GetTokenInformation(token.Get(), TokenIntegrityLevel, buffer, sizeof buffer, &bytes)) {
        return SECURITY_MANDATORY_MEDIUM_RID;
    }
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
}

}  // namespace VcamTest

#endif
