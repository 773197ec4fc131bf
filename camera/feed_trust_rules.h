// Whom the camera lets decide what it shows, judged from the feed's security: besides its owner
// (camera/feed_reader.cpp), nobody but that owner, SYSTEM and the administrators may be able to
// write the feed or change who may, and its integrity label may not be below what this host
// trusts. Otherwise a program that can write the feed, or a sandboxed one that made it, would put
// its pictures into the host's camera. Pure: the facts come from sdk/trust/security_facts.h,
// read by camera/feed_trust.h.
#ifndef VCAM_CAMERA_FEED_TRUST_RULES_H
#define VCAM_CAMERA_FEED_TRUST_RULES_H

#include <cstdint>

#include "sdk/trust/security_facts.h"

enum class FeedSecurityVerdict {
    Trusted,
    WritableByOthers,  // an entry lets someone else write (or gives no list at all: everybody)
    LabelBelowHost     // made at a lower integrity level than this host trusts
};

// hostIntegrity: the host process's integrity level. The least level trusted is
// vcam_feed_integrity_floor of it (its own, at most medium: a user's producer serves elevated
// hosts and the Frame Server); a feed without a label counts as medium, as the system takes it.
// Write means any of VCAM_SECTION_WRITE_RIGHTS once generic rights are mapped; deny entries only
// take away and inherit-only entries do not apply, and an allow entry whose SID cannot be read
// counts as someone else's. A descriptor with neither owner nor access list, which Windows never
// gives a named object (it gives each the creator's default owner and list), is what Wine gives an
// object created without one: it counts as that default.
FeedSecurityVerdict JudgeFeedSecurity(const VcamSecurityFacts& feed, std::uint32_t hostIntegrity);

// The same verdict on an event of the feed's publish signal (sdk/vcam_feed_format.h): whoever may
// set or reset it decides when the camera takes a frame, so nobody but the trusted may hold
// VCAM_EVENT_SIGNAL_RIGHTS (generic rights mapped as an event's), and its label is judged as the
// feed's.
FeedSecurityVerdict JudgeSignalSecurity(const VcamSecurityFacts& event, std::uint32_t hostIntegrity);

#endif
