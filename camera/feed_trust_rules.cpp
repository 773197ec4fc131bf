/*
 * Turns an object's security facts into one verdict in two steps, the access list first and the
 * integrity label second, so an object that fails both is reported as WritableByOthers. The feed
 * and its signal events take the same path and differ only in the ObjectRights passed down it. No
 * state is kept between calls.
 */
#include "camera/feed_trust_rules.h"

#include "sdk/trust/takeover_rule.h"

namespace {

bool IsDeny(std::uint8_t type) {
    // Deny, deny on an object, deny with a callback, and both.
    return type == VCAM_ENTRY_DENY || type == 0x06 || type == VCAM_ENTRY_DENY_CALLBACK || type == 0x0C;
}

// The owner, whoever owns the object (Owner Rights), SYSTEM and the administrators.
bool MayWrite(const VcamSecurityFacts& feed, const VcamSid& sid) {
    if (sid.size == 0) return false;
    if (feed.has_owner && vcam_sid_equal(&sid, &feed.owner)) return true;
    static const VcamKnownSid kAlsoTrusted[] = {VCAM_SID_OWNER_RIGHTS, VCAM_SID_LOCAL_SYSTEM, VCAM_SID_ADMINISTRATORS};
    for (VcamKnownSid known : kAlsoTrusted) {
        VcamSid trusted;
        vcam_known_sid(known, &trusted);
        if (vcam_sid_equal(&sid, &trusted)) return true;
    }
    return false;
}

// How an entry's mask reads on the kind of object judged, and which of its rights write it.
struct ObjectRights {
    std::uint32_t (*of)(std::uint32_t mask);
    std::uint32_t writing;
};
constexpr ObjectRights kSectionRights{vcam_section_rights, VCAM_SECTION_WRITE_RIGHTS};
constexpr ObjectRights kEventRights{vcam_event_rights, VCAM_EVENT_SIGNAL_RIGHTS};

bool OnlyTrustedMayWrite(const VcamSecurityFacts& feed, const ObjectRights& rights) {
    // With no list to walk, an absent one passes only when the owner is missing too; an absent
    // list on an object that has an owner fails.
    if (feed.dacl != VCAM_DACL_LIST) return !feed.has_owner && feed.dacl == VCAM_DACL_ABSENT;
    for (int i = 0; i < feed.access.count; ++i) {
        const VcamAccessEntry& entry = feed.access.entries[i];
        // Entry order is ignored: an allow entry to someone else fails the object even where an
        // earlier deny would cancel it, which errs on the strict side.
        if ((entry.flags & VCAM_ENTRY_INHERIT_ONLY) || IsDeny(entry.type) || entry.type == VCAM_ENTRY_MANDATORY_LABEL) {
            continue;
        }
        // Mapping comes before the test so that generic rights show up as specific ones; a single
        // writing bit is enough.
        if ((rights.of(entry.mask) & rights.writing) != 0 && !MayWrite(feed, entry.sid)) {
            return false;
        }
    }
    return true;
}

FeedSecurityVerdict Judge(const VcamSecurityFacts& feed, std::uint32_t hostIntegrity, const ObjectRights& rights) {
    if (!OnlyTrustedMayWrite(feed, rights)) return FeedSecurityVerdict::WritableByOthers;
    const std::uint32_t level = feed.has_label ? feed.label_level : std::uint32_t{VCAM_INTEGRITY_MEDIUM};
    // A level equal to the floor passes.
    if (level < vcam_feed_integrity_floor(hostIntegrity)) return FeedSecurityVerdict::LabelBelowHost;
    return FeedSecurityVerdict::Trusted;
}

}  // namespace

FeedSecurityVerdict JudgeFeedSecurity(const VcamSecurityFacts& feed, std::uint32_t hostIntegrity) {
    return Judge(feed, hostIntegrity, kSectionRights);
}

FeedSecurityVerdict JudgeSignalSecurity(const VcamSecurityFacts& event, std::uint32_t hostIntegrity) {
    return Judge(event, hostIntegrity, kEventRights);
}
