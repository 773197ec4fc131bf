// Whom the camera lets set its options, judged from the options file's security. The file lies in
// a folder every user can see, and cameras inside elevated hosts, other users' hosts and the Frame
// Server read it: only a file that its owner, SYSTEM and the administrators alone may change, and
// whose owner is one of those or the host's own user, is used. Otherwise a user could set the
// cameras of every other user on the machine (any user may create a folder in ProgramData before
// the administrators do, and own it). Pure: the facts come from sdk/trust/security_facts.h, read
// by camera/options_file.h.
#ifndef VCAM_CAMERA_OPTIONS_TRUST_RULES_H
#define VCAM_CAMERA_OPTIONS_TRUST_RULES_H

#include <cstdint>
#include <string>

#include "sdk/trust/security_facts.h"

enum class OptionsFileTrust {
    Trusted,
    OwnerUntrusted,    // owned by someone other than the host's user, SYSTEM, the administrators
                       // or TrustedInstaller
    WritableByOthers,  // an entry lets someone else change it (or there is no list: everybody)
};

// The rights on a file that let a holder change what it holds or who may: write or append data,
// write the access list, take ownership, and the generic rights that include one of those.
constexpr std::uint32_t kFileChangeRights = 0x00000002u | 0x00000004u | 0x00040000u | 0x00080000u |
                                            0x40000000u | 0x10000000u | 0x02000000u;

// hostUser, hostOwner: the host's user and the owner it gives what it creates (its TokenOwner).
// Deny entries only take away and inherit-only entries do not apply; an allow entry whose SID
// cannot be read counts as someone else's.
OptionsFileTrust JudgeOptionsFileSecurity(const VcamSecurityFacts& file, const VcamSid& hostUser,
                                          const VcamSid& hostOwner);

// For a person: "people other than the administrators may change it, so the camera does not use it".
std::string DescribeOptionsFileTrust(OptionsFileTrust trust);

#endif
