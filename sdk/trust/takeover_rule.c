/*
 * Decides whether an existing section or event may serve as the feed's own. Both judges need a
 * readable descriptor, the section's also a paging-file backing, and then share one chain of tests
 * in which the first failure is the verdict. The two kinds differ there only in the function that
 * turns masks into rights.
 */
#include "sdk/trust/takeover_rule.h"

uint32_t vcam_feed_integrity_floor(uint32_t level) {
    /* Low (0x1000) stays low, while high (0x3000) is lowered to medium (0x2000). */
    return level < VCAM_INTEGRITY_MEDIUM ? level : VCAM_INTEGRITY_MEDIUM;
}

/* How a mask reads on the kind of object judged: vcam_section_rights or vcam_event_rights. */
typedef uint32_t (*RightsOf)(uint32_t mask);

/* Every right on the object that the list's allow entries give sid. */
static uint32_t rights_granted(const VcamAccessList* list, const VcamSid* sid, RightsOf rights_of) {
    /* Rights add up over entries, so a SID whose rights are split between two entries is judged by
       their union. */
    uint32_t rights = 0;
    for (int i = 0; i < list->count; ++i) {
        const VcamAccessEntry* entry = &list->entries[i];
        if (entry->type == VCAM_ENTRY_ALLOW && !(entry->flags & VCAM_ENTRY_INHERIT_ONLY) &&
            vcam_sid_equal(&entry->sid, sid))
            rights |= rights_of(entry->mask);
    }
    return rights;
}

/* A list with no entries passes, as it grants nobody anything; an absent or null one fails. */
static int access_is_ours(const VcamTakeoverFacts* facts, RightsOf rights_of) {
    if (!facts->own_access_known || facts->object.dacl != VCAM_DACL_LIST) return 0;
    const VcamAccessList* list = &facts->object.access;
    for (int i = 0; i < list->count; ++i) {
        const VcamAccessEntry* entry = &list->entries[i];
        if (entry->flags & VCAM_ENTRY_INHERIT_ONLY) continue;
        if (entry->type == VCAM_ENTRY_DENY || entry->type == VCAM_ENTRY_DENY_CALLBACK) continue;
        if (entry->type != VCAM_ENTRY_ALLOW) return 0;
        const uint32_t rights = rights_of(entry->mask);
        /* Any right beyond our own grant is foreign: rights 0x6 against our 0x4 leave 0x2 and
           fail, while 0x4 against 0x6 passes. */
        if ((rights & ~rights_granted(&facts->own_access, &entry->sid, rights_of)) != 0) return 0;
    }
    return 1;
}

/* The owner, access and label tests, for both kinds of object. */
static VcamTakeover judge_security(const VcamTakeoverFacts* facts, RightsOf rights_of) {
    const VcamSecurityFacts* object = &facts->object;
    /* has_owner comes first because two empty SIDs compare as equal. */
    if (!object->has_owner ||
        !(vcam_sid_equal(&object->owner, &facts->user) || vcam_sid_equal(&object->owner, &facts->default_owner)))
        return VCAM_TAKEOVER_FOREIGN_OWNER;
    if (!access_is_ours(facts, rights_of)) return VCAM_TAKEOVER_FOREIGN_ACCESS;
    if (!object->has_label || object->label_level < facts->own_label ||
        !(object->label_policy & VCAM_LABEL_NO_READ_UP))
        return VCAM_TAKEOVER_LOW_LABEL;
    return VCAM_TAKEOVER_OURS;
}

VcamTakeover vcam_judge_takeover(const VcamTakeoverFacts* facts) {
    if (!facts->security_read) return VCAM_TAKEOVER_UNREADABLE;
    if (!facts->pagefile_section) return VCAM_TAKEOVER_NOT_PAGEFILE;
    return judge_security(facts, vcam_section_rights);
}

VcamTakeover vcam_judge_signal_takeover(const VcamTakeoverFacts* facts) {
    if (!facts->security_read) return VCAM_TAKEOVER_UNREADABLE;
    return judge_security(facts, vcam_event_rights);
}
