#include "sdk/trust/feed_security.h"

#include <aclapi.h>

#include <string.h>

#include "sdk/trust/feed_object.h"
#include "sdk/trust/service_sid.h"

/* What the system says of the Frame Server's SID type; *known 0 where it cannot tell. */
static DWORD frame_server_sid_type(int* known) {
    *known = 0;
    DWORD type = SERVICE_SID_TYPE_NONE;
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, L"" VCAM_FRAME_SERVER_SERVICE, SERVICE_QUERY_CONFIG) : NULL;
    if (service) {
        SERVICE_SID_INFO info;
        DWORD bytes = 0;
        if (QueryServiceConfig2W(service, SERVICE_CONFIG_SERVICE_SID_INFO, (BYTE*)&info, sizeof info, &bytes)) {
            type = info.dwServiceSidType;
            *known = 1;
        }
        CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
    return type;
}

/* The token's default access list with an entry for the Frame Server added, granting it
 * reader_rights (NULL where the token has none: it then gives every object no list, which lets
 * everybody in already). */
static PACL object_access(DWORD reader_rights) {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return NULL;
    union {
        TOKEN_DEFAULT_DACL dacl;
        BYTE bytes[4096];
    } given;
    DWORD bytes = 0;
    const BOOL have = GetTokenInformation(token, TokenDefaultDacl, &given, sizeof given, &bytes);
    CloseHandle(token);
    if (!have || !given.dacl.DefaultDacl) return NULL;

    int known = 0;
    const DWORD sid_type = frame_server_sid_type(&known);
    VcamSid reader;
    vcam_frame_server_reader(known, sid_type, &reader);
    EXPLICIT_ACCESS_W grant;
    memset(&grant, 0, sizeof grant);
    grant.grfAccessPermissions = reader_rights;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = (LPWSTR)reader.bytes;
    PACL access = NULL;
    return SetEntriesInAclW(1, &grant, given.dacl.DefaultDacl, &access) == ERROR_SUCCESS ? access : NULL;
}

/* The system access list with the object's label: S-1-16-level with that policy. */
static int make_label(VcamFeedSecurity* security, uint32_t level, DWORD policy) {
    const uint32_t subs[1] = {level};
    VcamSid label;
    vcam_make_sid(16, subs, 1, &label);
    return InitializeAcl(&security->label.header, sizeof security->label, ACL_REVISION) &&
           AddMandatoryAce(&security->label.header, ACL_REVISION, 0, policy, label.bytes);
}

static SECURITY_ATTRIBUTES* security_make(VcamFeedSecurity* security, DWORD reader_rights, DWORD label_policy) {
    memset(security, 0, sizeof *security);
    VcamTakeoverFacts* facts = &security->facts;
    facts->own_label = vcam_feed_integrity_floor(vcam_process_integrity());
    if (!vcam_read_process_owners(&facts->user, &facts->default_owner) ||
        !InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !make_label(security, facts->own_label, label_policy) ||
        !SetSecurityDescriptorSacl(&security->descriptor, TRUE, &security->label.header, FALSE))
        return NULL;
    security->access = object_access(reader_rights);
    if (security->access) {
        if (!SetSecurityDescriptorDacl(&security->descriptor, TRUE, security->access, FALSE)) return NULL;
        facts->own_access_known =
            vcam_parse_access_list((const uint8_t*)security->access, security->access->AclSize, &facts->own_access);
    }
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = &security->descriptor;
    security->attributes.bInheritHandle = FALSE;
    return &security->attributes;
}

SECURITY_ATTRIBUTES* vcam_feed_security_make(VcamFeedSecurity* security) {
    return security_make(security, SECTION_MAP_READ | SECTION_QUERY | READ_CONTROL,
                         SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP);
}

SECURITY_ATTRIBUTES* vcam_signal_security_make(VcamFeedSecurity* security) {
    return security_make(security, SYNCHRONIZE | READ_CONTROL,
                         SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                             SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP);
}

void vcam_feed_security_free(VcamFeedSecurity* security) {
    if (security->access) LocalFree(security->access);
    security->access = NULL;
}

VcamTakeover vcam_feed_security_judge(VcamFeedSecurity* security, HANDLE mapping, const void* view) {
    VcamTakeoverFacts* facts = &security->facts;
    facts->security_read = vcam_read_object_security(mapping, &facts->object);
    facts->pagefile_section = vcam_view_is_pagefile_backed(view);
    return vcam_judge_takeover(facts);
}

VcamTakeover vcam_signal_security_judge(VcamFeedSecurity* security, HANDLE event) {
    VcamTakeoverFacts* facts = &security->facts;
    facts->security_read = vcam_read_object_security(event, &facts->object);
    return vcam_judge_signal_takeover(facts);
}

int vcam_feed_name_held_elsewhere(DWORD create_error, const wchar_t* name) {
    if (create_error == ERROR_INVALID_HANDLE) return 1;
    if (create_error != ERROR_ACCESS_DENIED) return 0;
    HANDLE existing = OpenFileMappingW(SECTION_QUERY, FALSE, name);
    const DWORD error = GetLastError();
    if (existing) CloseHandle(existing);
    return existing != NULL || error != ERROR_FILE_NOT_FOUND;
}
