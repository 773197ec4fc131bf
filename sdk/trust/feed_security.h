/*
 * The feed's security, as the feeding library gives it and asks it of a feed it takes over.
 *
 * A new feed gets the creator's default owner, the token's default access list plus one entry that
 * lets the Frame Server map the feed for reading (SECTION_MAP_READ | SECTION_QUERY | READ_CONTROL:
 * a read-only view, its size, and the owner and label every camera reads before it trusts a feed),
 * and a mandatory label at vcam_feed_integrity_floor of this process's level that keeps lower
 * levels from reading or writing it. The Frame Server's entry names its service SID, or Local
 * Service where the system says that service has none (sdk/trust/service_sid.h).
 *
 * An object of the feed's name that exists already is used only when vcam_judge_takeover
 * (sdk/trust/takeover_rule.h) finds it one of the library's own making, and so is an event of its
 * publish signal's names. Windows only.
 */
#ifndef VCAM_SDK_TRUST_FEED_SECURITY_H
#define VCAM_SDK_TRUST_FEED_SECURITY_H

#include <windows.h>

#include "sdk/trust/takeover_rule.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcamFeedSecurity {
    SECURITY_ATTRIBUTES attributes;
    SECURITY_DESCRIPTOR descriptor;
    PACL access;  /* LocalFree; NULL where the token has no default list to extend */
    union {
        ACL header;
        BYTE bytes[64];
    } label;      /* the system access list that holds the label */
    VcamTakeoverFacts facts;  /* this process's side of the verdict on an existing object */
} VcamFeedSecurity;

/* Makes the feed's security attributes (NULL where not even the label can be set: the object then
 * gets the default security, and no existing object is trusted). Free with
 * vcam_feed_security_free. */
SECURITY_ATTRIBUTES* vcam_feed_security_make(VcamFeedSecurity* security);
void vcam_feed_security_free(VcamFeedSecurity* security);

/* The verdict on an existing mapping of the feed's name, given a view of it. */
VcamTakeover vcam_feed_security_judge(VcamFeedSecurity* security, HANDLE mapping, const void* view);

/* The same for the events of the feed's publish signal (vcam_feed_format.h): the feed's security,
 * with the Frame Server's entry granting only SYNCHRONIZE | READ_CONTROL (it may wait on them and
 * read the owner, access list and label every camera checks, never set them), and a label that
 * also keeps lower levels from waiting on them (no-execute-up: an event's execute right is its
 * wait), so that a sandboxed program cannot time the user's frames. Free with
 * vcam_feed_security_free. */
SECURITY_ATTRIBUTES* vcam_signal_security_make(VcamFeedSecurity* security);

/* The verdict on an existing event of a signal's name (vcam_judge_signal_takeover). */
VcamTakeover vcam_signal_security_judge(VcamFeedSecurity* security, HANDLE event);

/* Whether CreateFileMappingW's error means that another object holds the feed's name: one of
 * another kind (ERROR_INVALID_HANDLE), or one this process may not open (ERROR_ACCESS_DENIED, when
 * a mapping of that name does exist: the same error can also mean that this process may not
 * create objects there at all). */
int vcam_feed_name_held_elsewhere(DWORD create_error, const wchar_t* name);

#ifdef __cplusplus
}
#endif

#endif
