/*
 * The Windows side of the trust rules: the facts they decide from, read from a kernel object, a
 * mapped view and this process's token. Shared by the feeding library (sdk/trust/feed_security.h)
 * and the camera (camera/feed_trust.h). Windows only.
 */
#ifndef VCAM_SDK_TRUST_FEED_OBJECT_H
#define VCAM_SDK_TRUST_FEED_OBJECT_H

#include <windows.h>

#include "sdk/trust/security_facts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the object's owner, access list and label (GetKernelObjectSecurity: the handle needs
 * READ_CONTROL): 1, or 0 when the system refuses or gives a descriptor that does not parse. */
int vcam_read_object_security(HANDLE object, VcamSecurityFacts* facts);

/* 1 when the view shows a section that only the paging file backs: a view of a section
 * (MEM_MAPPED) of no file (GetMappedFileNameW names the file of any view of one, and fails for a
 * view of the paging file). Image sections and views of files give 0. */
int vcam_view_is_pagefile_backed(const void* view);

/* This process's user and the owner it gives the objects it creates (TokenUser, TokenOwner; on
 * Windows the user, or the administrators when elevated): 1, or 0 when the token cannot be read. */
int vcam_read_process_owners(VcamSid* user, VcamSid* default_owner);

/* This process's integrity level (TokenIntegrityLevel); medium where the token has none. */
uint32_t vcam_process_integrity(void);

#ifdef __cplusplus
}
#endif

#endif
