/*
 * What a kernel object's security descriptor says, read from the binary form the system gives
 * (the self-relative descriptor of GetKernelObjectSecurity): its owner, its access list and its
 * mandatory integrity label. The feeding library and the camera both decide from these facts
 * whether to trust an object of the feed's name. Pure C: no platform headers, so it builds, is
 * tested and is fuzzed everywhere; every read is bounded by the size given.
 *
 * The layout read is the one the system documents for SECURITY_DESCRIPTOR_RELATIVE, ACL, ACE and
 * SID; the constants below carry the system's values under names of their own.
 */
#ifndef VCAM_SDK_TRUST_SECURITY_FACTS_H
#define VCAM_SDK_TRUST_SECURITY_FACTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest SID: revision, count, 6 bytes of authority and 15 sub-authorities. */
#define VCAM_SID_MAX_BYTES 68

/* A SID in its binary form; size 0 is no SID. */
typedef struct VcamSid {
    uint8_t size;
    uint8_t bytes[VCAM_SID_MAX_BYTES];
} VcamSid;

/* Entry types and flags that the rules look at (the system's ACE types and flags). */
enum {
    VCAM_ENTRY_ALLOW = 0x00,
    VCAM_ENTRY_DENY = 0x01,
    VCAM_ENTRY_ALLOW_CALLBACK = 0x09,
    VCAM_ENTRY_DENY_CALLBACK = 0x0A,
    VCAM_ENTRY_MANDATORY_LABEL = 0x11,
    VCAM_ENTRY_INHERIT_ONLY = 0x08 /* flag: the entry is only inherited, it does not apply */
};

/* One entry of an access list. The SID is read for the entry types that have one right after the
 * access mask (allow, deny, their callback forms, audit, label); other types keep size 0. */
typedef struct VcamAccessEntry {
    uint8_t type;
    uint8_t flags;
    uint32_t mask;
    VcamSid sid;
} VcamAccessEntry;

/* The most entries a list may have to be read at all: a feed's list has four or five. */
#define VCAM_ACCESS_LIST_MAX_ENTRIES 32

typedef struct VcamAccessList {
    int count;
    VcamAccessEntry entries[VCAM_ACCESS_LIST_MAX_ENTRIES];
} VcamAccessList;

/* What the descriptor says about its access list: none at all (the system then lets everybody
 * in), a null one (the same), or a list. */
typedef enum VcamDaclKind { VCAM_DACL_ABSENT, VCAM_DACL_NULL, VCAM_DACL_LIST } VcamDaclKind;

/* Integrity levels: the last sub-authority of a label SID (S-1-16-level). */
enum {
    VCAM_INTEGRITY_UNTRUSTED = 0x0000,
    VCAM_INTEGRITY_LOW = 0x1000,
    VCAM_INTEGRITY_MEDIUM = 0x2000,
    VCAM_INTEGRITY_HIGH = 0x3000,
    VCAM_INTEGRITY_SYSTEM = 0x4000
};

/* A label's policy: who of a lower level is kept out (the system's policy bits). */
enum {
    VCAM_LABEL_NO_WRITE_UP = 0x1,
    VCAM_LABEL_NO_READ_UP = 0x2
};

typedef struct VcamSecurityFacts {
    int has_owner;
    VcamSid owner;
    VcamDaclKind dacl;
    VcamAccessList access; /* the entries when dacl is VCAM_DACL_LIST */
    int has_label;         /* the first label entry that applies to the object itself */
    uint32_t label_level;
    uint32_t label_policy;
} VcamSecurityFacts;

/* Reads the SID at the start of bytes: its size in bytes, or 0 when no whole SID is there. */
size_t vcam_parse_sid(const uint8_t* bytes, size_t size, VcamSid* sid);

/* Reads an access list (ACL header and entries) of at most size bytes: 1, or 0 when it is
 * malformed (an entry that does not fit, an unknown revision) or has more entries than
 * VCAM_ACCESS_LIST_MAX_ENTRIES. */
int vcam_parse_access_list(const uint8_t* bytes, size_t size, VcamAccessList* list);

/* Reads a self-relative security descriptor: 1, or 0 when it is malformed. A label entry is
 * looked for in its system access list; a descriptor read without one has none. */
int vcam_parse_security_descriptor(const uint8_t* bytes, size_t size, VcamSecurityFacts* facts);

/* 1 when both are the same SID (both empty counts as the same). */
int vcam_sid_equal(const VcamSid* a, const VcamSid* b);

/* Fills sid with S-1-authority-sub[0]-...-sub[count-1] (count at most 15): 1, or 0. */
int vcam_make_sid(uint64_t authority, const uint32_t* subs, int count, VcamSid* sid);

/* Well-known SIDs the rules name. */
typedef enum VcamKnownSid {
    VCAM_SID_EVERYONE,        /* S-1-1-0 */
    VCAM_SID_OWNER_RIGHTS,    /* S-1-3-4: the object's owner, whoever that is */
    VCAM_SID_LOCAL_SYSTEM,    /* S-1-5-18 */
    VCAM_SID_LOCAL_SERVICE,   /* S-1-5-19 */
    VCAM_SID_ADMINISTRATORS   /* S-1-5-32-544 */
} VcamKnownSid;
void vcam_known_sid(VcamKnownSid which, VcamSid* sid);

/* The rights a mask grants on a section, with generic rights turned into the section's specific
 * and standard rights as the system maps them (read: map for reading, query, read control; write:
 * map for writing, read control; execute: map for executing, read control; all: every right of a
 * section). A mask asking for the most allowed counts as every right. */
uint32_t vcam_section_rights(uint32_t mask);

/* Section rights that let a holder change what the section holds, or give itself that right:
 * map for writing, extend the size, write the access list, take ownership. */
#define VCAM_SECTION_WRITE_RIGHTS 0x000C0012u

/* The rights a mask grants on an event, generic rights turned into the event's specific and
 * standard rights as the system maps them (read: query its state, read control; write: set and
 * reset it, read control; execute: wait on it, read control; all: every right of an event). A mask
 * asking for the most allowed counts as every right. */
uint32_t vcam_event_rights(uint32_t mask);

/* Event rights that let a holder set or reset the event, or give itself that right: modify its
 * state, write the access list, take ownership. Setting an event is its writing: the section's
 * write rights hold these bits too (modify state is map for writing's bit), so a rule that keeps
 * others from writing a section keeps them from signalling an event the same way. */
#define VCAM_EVENT_SIGNAL_RIGHTS 0x000C0002u

#ifdef __cplusplus
}
#endif

#endif
