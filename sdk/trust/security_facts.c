#include "sdk/trust/security_facts.h"

#include <string.h>

/* The binary layouts (little-endian):
 *   SID: revision 1, sub-authority count (<= 15), 6-byte authority (big-endian), 4 bytes a
 *        sub-authority.
 *   ACL: revision (2 or 4), 1 unused byte, size (u16, header included), entry count (u16),
 *        2 unused bytes; the entries follow.
 *   ACE: type, flags, size (u16, header included); for the types read here the access mask (u32)
 *        and the SID follow.
 *   Self-relative descriptor: revision 1, 1 unused byte, control (u16), then the offsets (u32 each,
 *        0 for none) of the owner, the group, the system access list and the access list. */
enum {
    SID_HEADER_BYTES = 8,
    SID_MAX_SUBS = 15,
    ACL_HEADER_BYTES = 8,
    ACE_HEADER_BYTES = 4,
    ACE_SID_AT = 8,
    DESCRIPTOR_HEADER_BYTES = 20,
    CONTROL_DACL_PRESENT = 0x0004,
    CONTROL_SACL_PRESENT = 0x0010,
    CONTROL_SELF_RELATIVE = 0x8000
};

static uint32_t u16_at(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

static uint32_t u32_at(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

size_t vcam_parse_sid(const uint8_t* bytes, size_t size, VcamSid* sid) {
    sid->size = 0;
    if (size < SID_HEADER_BYTES || bytes[0] != 1 || bytes[1] > SID_MAX_SUBS) return 0;
    const size_t whole = SID_HEADER_BYTES + 4u * bytes[1];
    if (whole > size) return 0;
    memcpy(sid->bytes, bytes, whole);
    sid->size = (uint8_t)whole;
    return whole;
}

/* Entry types whose SID follows the access mask: allow, deny, audit, alarm, their callback
 * forms, the mandatory label. The object types put other fields first. */
static int has_plain_sid(uint8_t type) {
    switch (type) {
    case 0x00: case 0x01: case 0x02: case 0x03:
    case 0x09: case 0x0A: case 0x0D: case 0x0E:
    case 0x11:
        return 1;
    default:
        return 0;
    }
}

int vcam_parse_access_list(const uint8_t* bytes, size_t size, VcamAccessList* list) {
    list->count = 0;
    if (size < ACL_HEADER_BYTES || (bytes[0] != 2 && bytes[0] != 4)) return 0;
    const size_t acl_bytes = u16_at(bytes + 2);
    const uint32_t count = u16_at(bytes + 4);
    if (acl_bytes < ACL_HEADER_BYTES || acl_bytes > size || count > VCAM_ACCESS_LIST_MAX_ENTRIES) return 0;
    size_t at = ACL_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        if (acl_bytes - at < ACE_HEADER_BYTES) return 0;
        const uint8_t* ace = bytes + at;
        const size_t ace_bytes = u16_at(ace + 2);
        if (ace_bytes < ACE_HEADER_BYTES || ace_bytes > acl_bytes - at) return 0;
        VcamAccessEntry* entry = &list->entries[i];
        entry->type = ace[0];
        entry->flags = ace[1];
        entry->mask = ace_bytes >= ACE_SID_AT ? u32_at(ace + 4) : 0;
        entry->sid.size = 0;
        if (has_plain_sid(entry->type) &&
            vcam_parse_sid(ace + ACE_SID_AT, ace_bytes < ACE_SID_AT ? 0 : ace_bytes - ACE_SID_AT, &entry->sid) == 0)
            return 0;
        at += ace_bytes;
    }
    list->count = (int)count;
    return 1;
}

/* Points part at what lies from offset to the end of the descriptor: 0 for an offset outside it. */
static int part_at(const uint8_t* bytes, size_t size, uint32_t offset, const uint8_t** part, size_t* part_bytes) {
    if (offset >= size) return 0;
    *part = bytes + offset;
    *part_bytes = size - offset;
    return 1;
}

/* The first label entry of the system access list that applies to the object itself. */
static void read_label(const VcamAccessList* sacl, VcamSecurityFacts* facts) {
    static const uint8_t label_authority[6] = {0, 0, 0, 0, 0, 16};
    for (int i = 0; i < sacl->count; ++i) {
        const VcamAccessEntry* entry = &sacl->entries[i];
        if (entry->type != VCAM_ENTRY_MANDATORY_LABEL || (entry->flags & VCAM_ENTRY_INHERIT_ONLY)) continue;
        /* S-1-16-level: one sub-authority, the level. */
        if (entry->sid.size != SID_HEADER_BYTES + 4 || memcmp(entry->sid.bytes + 2, label_authority, 6) != 0)
            continue;
        facts->has_label = 1;
        facts->label_level = u32_at(entry->sid.bytes + SID_HEADER_BYTES);
        facts->label_policy = entry->mask;
        return;
    }
}

int vcam_parse_security_descriptor(const uint8_t* bytes, size_t size, VcamSecurityFacts* facts) {
    memset(facts, 0, sizeof *facts);
    if (size < DESCRIPTOR_HEADER_BYTES || bytes[0] != 1) return 0;
    const uint32_t control = u16_at(bytes + 2);
    if (!(control & CONTROL_SELF_RELATIVE)) return 0;
    const uint32_t owner_at = u32_at(bytes + 4), sacl_at = u32_at(bytes + 12), dacl_at = u32_at(bytes + 16);

    const uint8_t* part;
    size_t part_bytes;
    if (owner_at != 0) {
        if (!part_at(bytes, size, owner_at, &part, &part_bytes) || vcam_parse_sid(part, part_bytes, &facts->owner) == 0)
            return 0;
        facts->has_owner = 1;
    }
    if (control & CONTROL_DACL_PRESENT) {
        facts->dacl = VCAM_DACL_NULL;
        if (dacl_at != 0) {
            if (!part_at(bytes, size, dacl_at, &part, &part_bytes) ||
                !vcam_parse_access_list(part, part_bytes, &facts->access))
                return 0;
            facts->dacl = VCAM_DACL_LIST;
        }
    }
    if ((control & CONTROL_SACL_PRESENT) && sacl_at != 0) {
        VcamAccessList sacl;
        if (!part_at(bytes, size, sacl_at, &part, &part_bytes) || !vcam_parse_access_list(part, part_bytes, &sacl))
            return 0;
        read_label(&sacl, facts);
    }
    return 1;
}

int vcam_sid_equal(const VcamSid* a, const VcamSid* b) {
    return a->size == b->size && memcmp(a->bytes, b->bytes, a->size) == 0;
}

int vcam_make_sid(uint64_t authority, const uint32_t* subs, int count, VcamSid* sid) {
    sid->size = 0;
    if (count < 0 || count > SID_MAX_SUBS || authority >> 48 != 0) return 0;
    sid->bytes[0] = 1;
    sid->bytes[1] = (uint8_t)count;
    for (int i = 0; i < 6; ++i) sid->bytes[2 + i] = (uint8_t)(authority >> (8 * (5 - i)));
    for (int i = 0; i < count; ++i) {
        uint8_t* sub = sid->bytes + SID_HEADER_BYTES + 4 * i;
        sub[0] = (uint8_t)subs[i];
        sub[1] = (uint8_t)(subs[i] >> 8);
        sub[2] = (uint8_t)(subs[i] >> 16);
        sub[3] = (uint8_t)(subs[i] >> 24);
    }
    sid->size = (uint8_t)(SID_HEADER_BYTES + 4 * count);
    return 1;
}

void vcam_known_sid(VcamKnownSid which, VcamSid* sid) {
    static const struct {
        uint64_t authority;
        int count;
        uint32_t subs[2];
    } known[] = {
        {1, 1, {0, 0}},    /* Everyone */
        {3, 1, {4, 0}},    /* Owner Rights */
        {5, 1, {18, 0}},   /* Local System */
        {5, 1, {19, 0}},   /* Local Service */
        {5, 2, {32, 544}}, /* Administrators */
    };
    vcam_make_sid(known[which].authority, known[which].subs, known[which].count, sid);
}

/* What the system turns each generic right into for a kind of object (its GENERIC_MAPPING). */
typedef struct GenericMapping {
    uint32_t read, write, execute, all;
} GenericMapping;

static uint32_t mapped_rights(uint32_t mask, const GenericMapping* mapping) {
    enum {
        MAXIMUM_ALLOWED = 0x02000000,
        GENERIC_ALL = 0x10000000,
        GENERIC_EXECUTE = 0x20000000,
        GENERIC_WRITE = 0x40000000
    };
    const uint32_t generic_read = 0x80000000u;
    uint32_t rights = mask & 0x01FFFFFFu; /* specific and standard rights, and system security */
    if (mask & generic_read) rights |= mapping->read;
    if (mask & GENERIC_WRITE) rights |= mapping->write;
    if (mask & GENERIC_EXECUTE) rights |= mapping->execute;
    if (mask & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= mapping->all;
    return rights;
}

enum { READ_CONTROL = 0x00020000, SYNCHRONIZE = 0x00100000 };

uint32_t vcam_section_rights(uint32_t mask) {
    enum { SECTION_QUERY = 0x0001, SECTION_MAP_WRITE = 0x0002, SECTION_MAP_READ = 0x0004, SECTION_MAP_EXECUTE = 0x0008 };
    static const GenericMapping section = {READ_CONTROL | SECTION_MAP_READ | SECTION_QUERY,
                                           READ_CONTROL | SECTION_MAP_WRITE, READ_CONTROL | SECTION_MAP_EXECUTE,
                                           0x000F001F /* SECTION_ALL_ACCESS */};
    return mapped_rights(mask, &section);
}

uint32_t vcam_event_rights(uint32_t mask) {
    enum { EVENT_QUERY_STATE = 0x0001, EVENT_MODIFY_STATE = 0x0002 };
    static const GenericMapping event = {READ_CONTROL | EVENT_QUERY_STATE, READ_CONTROL | EVENT_MODIFY_STATE,
                                         READ_CONTROL | SYNCHRONIZE, 0x001F0003 /* EVENT_ALL_ACCESS */};
    return mapped_rights(mask, &event);
}
