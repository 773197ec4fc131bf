// Fuzzes the feeding library's take-over of an existing object of the feed's name: the reading of
// the object's binary security descriptor and the verdict on it, as vcam_feed_create makes them
// before it touches a byte of the object. Whoever made the object chose every byte of that
// descriptor. The descriptor is either any bytes at all (held in an exactly sized buffer, so that
// AddressSanitizer reports a read past its end) or one written from a random description (owner,
// entries of any type, flags and mask, a label) and then perhaps cut short or changed in a few
// bytes. Besides memory safety it checks: a description read back unchanged gives exactly its
// owner, entries and label; the verdict is the documented rule, rendered here the plain way
// (every SID's rights on the section summed over the object's list against the library's own),
// whatever the facts; and the camera's verdict on the same descriptor lets no one but the owner,
// Owner Rights, SYSTEM and the administrators write and nothing below the host's floor through.
#include <string>
#include <vector>

#include "camera/feed_trust_rules.h"
#include "fuzz/fuzz_support.h"
#include "sdk/trust/security_facts.h"
#include "sdk/trust/takeover_rule.h"
#include "tests/support/security_bytes.h"

namespace {

using VcamTest::Ace;
using VcamTest::Descriptor;

// A few principals, so that owners and entries meet each other often.
const char* const kSids[] = {
    "S-1-5-21-7-8-9-1000", "S-1-5-21-7-8-9-1001", "S-1-5-18",     "S-1-5-32-544",      "S-1-3-4",
    "S-1-1-0",             "S-1-5-19",            "S-1-5-5-0-42", "S-1-5-80-1-2-3-4-5", "S-1-16-8192",
};

std::string PickSid(FuzzedDataProvider& input) {
    return kSids[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kSids) - 1)];
}

std::uint32_t PickMask(FuzzedDataProvider& input) {
    static const std::uint32_t kMasks[] = {0x10000000u, 0x80000000u, 0x40000000u, 0x20000000u, 0x02000000u,
                                           0x000F001Fu, 0x00020005u, 0x00000002u, 0x00040000u, 0x00080000u,
                                           0x00000010u, 0x00010000u, 0x00000004u};
    if (input.ConsumeBool()) return input.ConsumeIntegral<std::uint32_t>();
    return kMasks[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kMasks) - 1)];
}

std::uint8_t PickType(FuzzedDataProvider& input) {
    static const std::uint8_t kTypes[] = {VCAM_ENTRY_ALLOW, VCAM_ENTRY_ALLOW,         VCAM_ENTRY_DENY,
                                          0x02,             0x05,                     VCAM_ENTRY_ALLOW_CALLBACK,
                                          VCAM_ENTRY_DENY_CALLBACK, VCAM_ENTRY_MANDATORY_LABEL};
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) return input.ConsumeIntegral<std::uint8_t>();
    return kTypes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
}

std::vector<Ace> PickEntries(FuzzedDataProvider& input, int most) {
    std::vector<Ace> entries(input.ConsumeIntegralInRange<int>(0, most));
    for (Ace& ace : entries) {
        ace.type = PickType(input);
        ace.flags = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint8_t>();
        ace.mask = PickMask(input);
        ace.sid = PickSid(input);
    }
    return entries;
}

Descriptor PickDescriptor(FuzzedDataProvider& input) {
    Descriptor d;
    if (input.ConsumeIntegralInRange<int>(0, 7) != 0) d.owner = PickSid(input);
    d.dacl = static_cast<VcamDaclKind>(input.ConsumeIntegralInRange<int>(0, 5) == 0
                                           ? input.ConsumeIntegralInRange<int>(VCAM_DACL_ABSENT, VCAM_DACL_NULL)
                                           : VCAM_DACL_LIST);
    if (d.dacl == VCAM_DACL_LIST) d.access = PickEntries(input, 40);
    if (input.ConsumeBool()) {
        std::vector<Ace> system = PickEntries(input, 3);
        if (input.ConsumeBool()) {
            static const std::uint32_t kLevels[] = {0, 0x1000, 0x2000, 0x2100, 0x3000, 0x4000};
            const std::uint32_t level = input.ConsumeBool()
                                            ? kLevels[input.ConsumeIntegralInRange<std::size_t>(0, 5)]
                                            : input.ConsumeIntegral<std::uint32_t>();
            system.insert(system.begin() + input.ConsumeIntegralInRange<std::size_t>(0, system.size()),
                          VcamTest::Label(level, input.ConsumeIntegralInRange<std::uint32_t>(0, 7)));
        }
        d.system = system;
    }
    return d;
}

bool SameSid(const VcamSid& sid, const std::string& text) {
    const VcamSid expected = VcamTest::Sid(text);
    return vcam_sid_equal(&sid, &expected) != 0;
}

bool HasSidAfterMask(std::uint8_t type) {
    return type <= 0x03 || type == 0x09 || type == 0x0A || type == 0x0D || type == 0x0E || type == 0x11;
}

// A description read back unchanged is exactly what was written.
void CheckReadBack(const Descriptor& d, const VcamSecurityFacts& facts) {
    FUZZ_CHECK_EQ(facts.has_owner, d.owner.has_value(), "owner read");
    if (d.owner) FUZZ_CHECK(SameSid(facts.owner, *d.owner), "owner SID");
    FUZZ_CHECK_EQ(facts.dacl, d.dacl, "kind of access list");
    FUZZ_CHECK_EQ(facts.access.count, d.dacl == VCAM_DACL_LIST ? d.access.size() : 0, "entries");
    for (int i = 0; i < facts.access.count; ++i) {
        const VcamAccessEntry& got = facts.access.entries[i];
        const Ace& written = d.access[i];
        FUZZ_CHECK_EQ(got.type, written.type, "entry type");
        FUZZ_CHECK_EQ(got.flags, written.flags, "entry flags");
        FUZZ_CHECK_EQ(got.mask, written.mask, "entry mask");
        FUZZ_CHECK(HasSidAfterMask(written.type) ? SameSid(got.sid, written.sid) : got.sid.size == 0, "entry SID");
    }
    const Ace* label = nullptr;
    for (std::size_t i = 0; d.system && i < d.system->size() && label == nullptr; ++i) {
        const Ace& ace = (*d.system)[i];
        if (ace.type == VCAM_ENTRY_MANDATORY_LABEL && !(ace.flags & VCAM_ENTRY_INHERIT_ONLY) &&
            ace.sid.rfind("S-1-16-", 0) == 0) {
            label = &ace;
        }
    }
    FUZZ_CHECK_EQ(facts.has_label, label != nullptr, "label found");
    if (label != nullptr) {
        FUZZ_CHECK_EQ(facts.label_level, std::stoul(label->sid.substr(7)), "label level");
        FUZZ_CHECK_EQ(facts.label_policy, label->mask, "label policy");
    }
}

bool Applies(const VcamAccessEntry& entry) { return !(entry.flags & VCAM_ENTRY_INHERIT_ONLY); }
bool IsDeny(std::uint8_t type) { return type == 0x01 || type == 0x06 || type == 0x0A || type == 0x0C; }

using RightsOf = std::uint32_t (*)(std::uint32_t mask);

// The rights (of a section, or of an event) a list's allow entries give one SID, summed.
std::uint32_t Granted(const VcamAccessList& list, const VcamSid& sid, RightsOf rightsOf) {
    std::uint32_t rights = 0;
    for (int i = 0; i < list.count; ++i) {
        const VcamAccessEntry& e = list.entries[i];
        if (Applies(e) && e.type == VCAM_ENTRY_ALLOW && vcam_sid_equal(&e.sid, &sid)) {
            rights |= rightsOf(e.mask);
        }
    }
    return rights;
}

// The feed's verdict (a section, over the paging file) or the publish signal's (an event).
VcamTakeover PlainTakeover(const VcamTakeoverFacts& f, bool signal) {
    const RightsOf rightsOf = signal ? vcam_event_rights : vcam_section_rights;
    if (!f.security_read) return VCAM_TAKEOVER_UNREADABLE;
    if (!signal && !f.pagefile_section) return VCAM_TAKEOVER_NOT_PAGEFILE;
    if (!f.object.has_owner ||
        !(vcam_sid_equal(&f.object.owner, &f.user) || vcam_sid_equal(&f.object.owner, &f.default_owner))) {
        return VCAM_TAKEOVER_FOREIGN_OWNER;
    }
    if (!f.own_access_known || f.object.dacl != VCAM_DACL_LIST) return VCAM_TAKEOVER_FOREIGN_ACCESS;
    for (int i = 0; i < f.object.access.count; ++i) {
        const VcamAccessEntry& e = f.object.access.entries[i];
        if (!Applies(e) || e.type == 0x01 || e.type == 0x0A) continue;
        if (e.type != VCAM_ENTRY_ALLOW) return VCAM_TAKEOVER_FOREIGN_ACCESS;
        if ((Granted(f.object.access, e.sid, rightsOf) & ~Granted(f.own_access, e.sid, rightsOf)) != 0)
            return VCAM_TAKEOVER_FOREIGN_ACCESS;
    }
    if (!f.object.has_label || f.object.label_level < f.own_label || !(f.object.label_policy & VCAM_LABEL_NO_READ_UP)) {
        return VCAM_TAKEOVER_LOW_LABEL;
    }
    return VCAM_TAKEOVER_OURS;
}

// What the camera must never let through, checked on its verdict of Trusted.
void CheckCameraVerdict(const VcamSecurityFacts& facts, std::uint32_t host) {
    if (JudgeFeedSecurity(facts, host) != FeedSecurityVerdict::Trusted) return;
    const std::uint32_t level = facts.has_label ? facts.label_level : 0x2000;
    FUZZ_CHECK(level >= (host < 0x2000 ? host : 0x2000), "a feed below the host's floor trusted");
    if (facts.dacl != VCAM_DACL_LIST) {
        FUZZ_CHECK(!facts.has_owner && facts.dacl == VCAM_DACL_ABSENT, "a feed everybody may write trusted");
        return;
    }
    for (int i = 0; i < facts.access.count; ++i) {
        const VcamAccessEntry& e = facts.access.entries[i];
        if (!Applies(e) || IsDeny(e.type) || e.type == VCAM_ENTRY_MANDATORY_LABEL) continue;
        if ((vcam_section_rights(e.mask) & VCAM_SECTION_WRITE_RIGHTS) == 0) continue;
        const bool trusted = (facts.has_owner && vcam_sid_equal(&e.sid, &facts.owner)) || SameSid(e.sid, "S-1-3-4") ||
                             SameSid(e.sid, "S-1-5-18") || SameSid(e.sid, "S-1-5-32-544");
        FUZZ_CHECK(e.sid.size != 0 && trusted, "someone else may write a trusted feed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    VcamTakeoverFacts facts{};
    facts.security_read = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    facts.pagefile_section = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    facts.user = VcamTest::Sid(PickSid(input));
    facts.default_owner = input.ConsumeBool() ? facts.user : VcamTest::Sid(PickSid(input));
    facts.own_access_known = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    facts.own_access = VcamTest::AccessList(PickEntries(input, 6));
    facts.own_label = input.ConsumeBool() ? 0x2000 : input.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t host = input.ConsumeIntegral<std::uint32_t>();

    std::vector<std::uint8_t> bytes;
    const int mode = input.ConsumeIntegralInRange<int>(0, 2);
    Descriptor described;
    if (mode == 0) {
        bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    } else {
        described = PickDescriptor(input);
        bytes = VcamTest::DescriptorBytes(described);
        if (mode == 2 && !bytes.empty()) {  // cut short, or a few bytes changed
            if (input.ConsumeBool()) bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
            for (int n = input.ConsumeIntegralInRange<int>(0, 4); n > 0 && !bytes.empty(); --n) {
                bytes[input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] = input.ConsumeIntegral<std::uint8_t>();
            }
        }
    }
    ExactBuffer descriptor(bytes.size());
    if (!bytes.empty()) std::memcpy(descriptor.data(), bytes.data(), bytes.size());

    const int parsed = vcam_parse_security_descriptor(descriptor.data(), descriptor.size(), &facts.object);
    if (mode == 1) {
        // Written whole: it reads back, unless it has more entries than are ever read.
        const bool tooMany = described.access.size() > VCAM_ACCESS_LIST_MAX_ENTRIES ||
                             (described.system && described.system->size() > VCAM_ACCESS_LIST_MAX_ENTRIES);
        FUZZ_CHECK_EQ(parsed, !tooMany, "a whole descriptor read");
        if (parsed) CheckReadBack(described, facts.object);
    }
    facts.security_read = facts.security_read && parsed;
    FUZZ_CHECK_EQ(vcam_judge_takeover(&facts), PlainTakeover(facts, false), "take-over verdict");
    FUZZ_CHECK_EQ(vcam_judge_signal_takeover(&facts), PlainTakeover(facts, true), "the signal's take-over verdict");
    if (parsed) CheckCameraVerdict(facts.object, host);
    return 0;
}
