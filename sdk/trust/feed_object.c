#include "sdk/trust/feed_object.h"

#include <psapi.h>

#include <stdlib.h>

int vcam_read_object_security(HANDLE object, VcamSecurityFacts* facts) {
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                        LABEL_SECURITY_INFORMATION;
    /* Large enough for every descriptor the system gives a feed; a larger one is asked for again at
     * its size (an access list holds at most 64 KiB). */
    union {
        SECURITY_DESCRIPTOR_RELATIVE header;
        BYTE bytes[2048];
    } given;
    BYTE* descriptor = given.bytes;
    DWORD needed = 0;
    BOOL read = GetKernelObjectSecurity(object, wanted, descriptor, sizeof given, &needed);
    if (!read && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > sizeof given && needed <= 4 * 65536) {
        descriptor = (BYTE*)malloc(needed);
        read = descriptor != NULL && GetKernelObjectSecurity(object, wanted, descriptor, needed, &needed);
    }
    const int parsed = read && vcam_parse_security_descriptor(descriptor, needed, facts);
    if (descriptor != given.bytes) free(descriptor);
    return parsed;
}

int vcam_view_is_pagefile_backed(const void* view) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(view, &region, sizeof region) != sizeof region || region.Type != MEM_MAPPED) return 0;
    wchar_t name[MAX_PATH];
    return GetMappedFileNameW(GetCurrentProcess(), (void*)view, name, MAX_PATH) == 0;
}

static int copy_sid(PSID from, VcamSid* to) {
    const DWORD bytes = GetLengthSid(from);
    return IsValidSid(from) && bytes <= VCAM_SID_MAX_BYTES &&
           vcam_parse_sid((const uint8_t*)from, bytes, to) == bytes;
}

int vcam_read_process_owners(VcamSid* user, VcamSid* default_owner) {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    union {
        TOKEN_USER user;
        TOKEN_OWNER owner;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } given;
    DWORD bytes = 0;
    int read = GetTokenInformation(token, TokenUser, &given, sizeof given, &bytes) && copy_sid(given.user.User.Sid, user);
    read = read && GetTokenInformation(token, TokenOwner, &given, sizeof given, &bytes) &&
           copy_sid(given.owner.Owner, default_owner);
    CloseHandle(token);
    return read;
}

uint32_t vcam_process_integrity(void) {
    HANDLE token = NULL;
    uint32_t level = VCAM_INTEGRITY_MEDIUM;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return level;
    union {
        TOKEN_MANDATORY_LABEL label;
        BYTE bytes[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    } given;
    DWORD bytes = 0;
    if (GetTokenInformation(token, TokenIntegrityLevel, &given, sizeof given, &bytes) &&
        IsValidSid(given.label.Label.Sid) && *GetSidSubAuthorityCount(given.label.Label.Sid) > 0) {
        PSID sid = given.label.Label.Sid;
        level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    }
    CloseHandle(token);
    return level;
}
