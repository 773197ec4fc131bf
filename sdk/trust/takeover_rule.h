/*
 * When the feeding library writes its frames into an object of the feed's name that exists
 * already. Whoever created that object holds a handle to it, with whatever access it gave itself,
 * and reads every frame written there: the library uses it only when it is a feed such as the
 * library itself makes, for this user. Otherwise another process holds the feed's name, and
 * vcam_feed_create fails with VCAM_FEED_ERROR_NAME_TAKEN. Pure C: the facts are read from the
 * object by sdk/trust/feed_object.h.
 */
#ifndef VCAM_SDK_TRUST_TAKEOVER_RULE_H
#define VCAM_SDK_TRUST_TAKEOVER_RULE_H

#include <stdint.h>

#include "sdk/trust/security_facts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The integrity level of the label the library gives a feed it makes in a process of `level`, and
 * the least level a camera in a process of `level` trusts a feed of: the process's own, but no
 * more than medium, the level of the user's ordinary programs. So a program of lower integrity
 * (a sandboxed one) can neither read the feed nor pass one off as the user's, while a normal
 * user's producer serves elevated applications and the Frame Server (a service, at system level). */
uint32_t vcam_feed_integrity_floor(uint32_t level);

typedef struct VcamTakeoverFacts {
    int security_read;         /* the object's security descriptor could be read and parsed */
    int pagefile_section;      /* a section that only the paging file backs */
    VcamSecurityFacts object;  /* its owner, access list and label */
    VcamSid user;              /* the user this process runs as */
    VcamSid default_owner;     /* the owner this process gives the objects it creates */
    int own_access_known;      /* own_access holds the access list the library gives its feeds */
    VcamAccessList own_access;
    uint32_t own_label;        /* the label level the library gives its feeds */
} VcamTakeoverFacts;

typedef enum VcamTakeover {
    VCAM_TAKEOVER_OURS = 0,       /* a feed of the library's own making: use it */
    VCAM_TAKEOVER_UNREADABLE,     /* its security cannot be read */
    VCAM_TAKEOVER_NOT_PAGEFILE,   /* a file backs it (or it is no plain section) */
    VCAM_TAKEOVER_FOREIGN_OWNER,  /* owned by someone else, or by nobody the library can tell */
    VCAM_TAKEOVER_FOREIGN_ACCESS, /* its access list lets someone in whom the library's own does not */
    VCAM_TAKEOVER_LOW_LABEL       /* labelled below the library's own level, or readable from below */
} VcamTakeover;

/* The verdict on an existing object, the first reason that applies. Its access list must grant
 * nobody a right on the section that the library's own list does not grant that same SID (deny
 * entries only take away and are not looked at; entries of other kinds count as foreign), and its
 * label must be at least own_label and keep lower levels from reading (no-read-up). */
VcamTakeover vcam_judge_takeover(const VcamTakeoverFacts* facts);

/* The same verdict on an existing event of a name of the feed's publish signal
 * (vcam_feed_format.h), which the library sets as it publishes: its rights read as an event's
 * (vcam_event_rights) against the library's own list for the signal, and no paging file to ask
 * about (pagefile_section is not looked at). */
VcamTakeover vcam_judge_signal_takeover(const VcamTakeoverFacts* facts);

#ifdef __cplusplus
}
#endif

#endif
