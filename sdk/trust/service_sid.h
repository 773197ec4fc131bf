/*
 * The SID of a Windows service, derived from its name as the system derives it: S-1-5-80 followed by
 * the SHA-1 digest of the service's name in upper case (UTF-16, little-endian, no terminator), read
 * as five little-endian 32-bit sub-authorities. A service whose SID type is "unrestricted" or
 * "restricted" carries that SID in its process's token, so an access entry for it admits that
 * service alone, where one for the account it runs as (Local Service) admits every service of that
 * account. Pure C: the digest is computed here, so the derivation is tested everywhere.
 */
#ifndef VCAM_SDK_TRUST_SERVICE_SID_H
#define VCAM_SDK_TRUST_SERVICE_SID_H

#include <stddef.h>
#include <stdint.h>

#include "sdk/trust/security_facts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The SHA-1 digest (FIPS 180-4) of size bytes. */
void vcam_sha1(const uint8_t* bytes, size_t size, uint8_t digest[20]);

/* Fills sid with the service SID of an ASCII service name (letters are upper-cased; at most 256
 * characters, as service names are): 1, or 0 for a name that is empty, too long or not ASCII. */
int vcam_service_sid(const char* name, VcamSid* sid);

/* The service that hosts the Windows 11 camera's media source. */
#define VCAM_FRAME_SERVER_SERVICE "FrameServer"

/* What the system says of a service's SID type (SERVICE_SID_INFO's dwServiceSidType). */
enum {
    VCAM_SERVICE_SID_TYPE_NONE = 0,
    VCAM_SERVICE_SID_TYPE_UNRESTRICTED = 1,
    VCAM_SERVICE_SID_TYPE_RESTRICTED = 3
};

/* Whom the feed's read entry for the Frame Server names: the Frame Server's service SID, unless
 * the system says the service runs without one (SID type none: its token then holds only its
 * account), when it names the account it runs as, Local Service. type_known is 0 where the system
 * could not tell (the service is not installed, or may not be asked): the service SID then, which
 * no other process carries. */
void vcam_frame_server_reader(int type_known, uint32_t sid_type, VcamSid* reader);

#ifdef __cplusplus
}
#endif

#endif
