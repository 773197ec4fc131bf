// The feeding library's trust rules, pure: the reading of binary security descriptors, the
// section's rights, the Frame Server's service SID, and the verdict on an existing object of the
// feed's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/trust/security_facts.h"
#include "sdk/trust/service_sid.h"
#include "sdk/trust/takeover_rule.h"
#include "tests/support/security_bytes.h"

namespace {

using VcamTest::Ace;
using VcamTest::Allow;
using VcamTest::Bytes;
using VcamTest::Deny;
using VcamTest::Descriptor;
using VcamTest::Label;
using VcamTest::Sid;

// Bits 28 to 31 are the generic rights and bit 25 is MAXIMUM_ALLOWED. None of them names a
// concrete right until it is mapped for an object type, which is why the tests below run them
// through both the section's mapping and the event's.
constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                        kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;
// 0xF001F is the standard rights 0xF0000 together with the section's five low bits 0x1F.
// SYNCHRONIZE (0x100000) is not among them, and the last check of this suite depends on that.
constexpr std::uint32_t kMapRead = 0x4, kMapWrite = 0x2, kQuery = 0x1, kReadControl = 0x20000,
                        kSectionAll = 0xF001F;
// The least a reader of the feed gets: 0x4 | 0x1 | 0x20000 = 0x20005, with no write bit in it.
constexpr std::uint32_t kFeedReader = kMapRead | kQuery | kReadControl;

// The identities the fixtures use: an ordinary account, the Local System account, a logon session
// (S-1-5-5-x-y) and a service SID (S-1-5-80-...). Only their being distinct and well formed
// matters to the takeover rules, since nothing is looked up on the machine.
const std::string kUser = "S-1-5-21-7-8-9-1000";
const std::string kSystem = "S-1-5-18";
const std::string kLogon = "S-1-5-5-0-4242";
// Written out as a literal so that the ServiceSid tests can compare the derivation with a fixed
// value. The takeover fixtures then use the same literal and do not depend on the derivation.
const std::string kFrameServer = "S-1-5-80-3915894004-2104103821-3047269622-1811662266-774708259";

// Turns the text into a binary SID and compares the two structures, so a test can state what it
// expects in the readable S-1-... form.
bool SameSid(const VcamSid& sid, const std::string& text) {
    const VcamSid expected = Sid(text);
    return vcam_sid_equal(&sid, &expected) != 0;
}

// ---- reading descriptors -------------------------------------------------------------------------

TEST(SecurityFacts, ReadsOwnerAccessListAndLabel) {
    // The three access entries differ in type, mask, flags and SID, so a parser that mixed up
    // fields or neighbouring entries would fail below. The label goes through the same descriptor
    // and must not turn up in the access list's count.
    const VcamSecurityFacts facts = VcamTest::Facts(
        {kUser,
         VCAM_DACL_LIST,
         {Allow(kGenericAll, kUser), Deny(kMapWrite, "S-1-1-0"), {VCAM_ENTRY_ALLOW, 0x0B, kFeedReader, kLogon}},
         std::vector<Ace>{Label(VCAM_INTEGRITY_MEDIUM, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP)}});
    ASSERT_TRUE(facts.has_owner);
    EXPECT_TRUE(SameSid(facts.owner, kUser));
    ASSERT_EQ(facts.dacl, VCAM_DACL_LIST);
    // Fatal on purpose: the checks below index entries 1 and 2, which hold nothing meaningful if
    // fewer than three were read.
    ASSERT_EQ(facts.access.count, 3);
    EXPECT_EQ(facts.access.entries[1].type, VCAM_ENTRY_DENY);
    EXPECT_EQ(facts.access.entries[1].mask, kMapWrite);
    EXPECT_TRUE(SameSid(facts.access.entries[1].sid, "S-1-1-0"));
    // 0x0B is object inherit (1), container inherit (2) and inherit only (8). Such an entry does
    // not apply to the object itself, yet the parser keeps it with its flags and leaves the
    // decision to the takeover rule.
    EXPECT_EQ(facts.access.entries[2].flags, 0x0B);
    EXPECT_TRUE(SameSid(facts.access.entries[2].sid, kLogon));
    ASSERT_TRUE(facts.has_label);
    // The level is the last part of the label's SID (S-1-16-8192 for medium), and the policy is
    // the entry's mask, here 1 | 2 = 3.
    EXPECT_EQ(facts.label_level, static_cast<std::uint32_t>(VCAM_INTEGRITY_MEDIUM));
    EXPECT_EQ(facts.label_policy, static_cast<std::uint32_t>(VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP));
}

TEST(SecurityFacts, TellsAnAbsentAccessListFromANullOneAndFindsTheLabelThatApplies) {
    // An absent list, a null list and an empty one must stay three distinguishable results: on
    // Windows a null list grants everyone full access, while an empty one grants nobody any. In
    // the label cases only an entry of the label type, with a SID under S-1-16 and without the
    // inherit-only flag, counts, and the first such entry wins even when a higher one follows.
    const struct {
        const char* name;
        Descriptor descriptor;
        VcamDaclKind dacl;
        bool labelled;
        std::uint32_t level;
    } cases[] = {
        {"no owner, no list, no label (what Wine gives an object made without one)", {{}, VCAM_DACL_ABSENT, {}, {}}, VCAM_DACL_ABSENT,
         false, 0},
        {"a null list", {kUser, VCAM_DACL_NULL, {}, {}}, VCAM_DACL_NULL, false, 0},
        {"an empty list", {kUser, VCAM_DACL_LIST, {}, {}}, VCAM_DACL_LIST, false, 0},
        {"an inherit-only label is passed over",
         {kUser, VCAM_DACL_LIST, {},
          std::vector<Ace>{{VCAM_ENTRY_MANDATORY_LABEL, VCAM_ENTRY_INHERIT_ONLY, 1, "S-1-16-4096"},
                           Label(VCAM_INTEGRITY_HIGH, 1)}},
         VCAM_DACL_LIST, true, VCAM_INTEGRITY_HIGH},
        {"a label entry whose SID is no label is passed over",
         {kUser, VCAM_DACL_LIST, {}, std::vector<Ace>{{VCAM_ENTRY_MANDATORY_LABEL, 0, 1, "S-1-5-4096"}}},
         VCAM_DACL_LIST, false, 0},
        {"an audit entry is no label",
         {kUser, VCAM_DACL_LIST, {}, std::vector<Ace>{{0x02, 0, 1, "S-1-16-4096"}}}, VCAM_DACL_LIST, false, 0},
        {"the first label counts",
         {kUser, VCAM_DACL_LIST, {}, std::vector<Ace>{Label(VCAM_INTEGRITY_LOW, 1), Label(VCAM_INTEGRITY_HIGH, 1)}},
         VCAM_DACL_LIST, true, VCAM_INTEGRITY_LOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = VcamTest::DescriptorBytes(c.descriptor);
        VcamSecurityFacts facts;
        // Each of these descriptors is well formed, so parsing must succeed even where owner, list
        // and label are all missing. What is missing is reported through the has_ fields and the
        // list's kind, not as a failure.
        ASSERT_TRUE(vcam_parse_security_descriptor(bytes.data(), bytes.size(), &facts));
        EXPECT_EQ(facts.has_owner != 0, c.descriptor.owner.has_value());
        EXPECT_EQ(facts.dacl, c.dacl);
        EXPECT_EQ(facts.has_label != 0, c.labelled);
        // The level means something only when a label was found, so the 0 in the unlabelled rows
        // is filler and is not compared.
        if (c.labelled) {
            EXPECT_EQ(facts.label_level, c.level);
        }
    }
}

// Every way a descriptor can lie about its own layout: each is refused, never read past its end.
TEST(SecurityFacts, RefusesEveryMalformedDescriptor) {
    // This one valid descriptor is the base for the broken ones. The offsets used in the cases are
    // counted by hand from its contents, so a change to the owner, the label or the entry means
    // working them out again.
    const Bytes good = VcamTest::DescriptorBytes(
        {kUser, VCAM_DACL_LIST, {Allow(kGenericAll, kUser)}, std::vector<Ace>{Label(VCAM_INTEGRITY_MEDIUM, 3)}});
    // The layout of `good`: header (20), owner SID of 5 parts (28) at 20, label list (28) at 48,
    // access list (44, its one entry at 84) at 76, 120 bytes in all.
    ASSERT_EQ(good.size(), 120u);
    // Copies the valid descriptor and overwrites bytes in place, leaving the size at 120. There is
    // no bounds check, so the offset plus the number of new bytes must stay within 120.
    const auto changed = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        Bytes b = good;
        for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
        return b;
    };
    // A list starts with its revision, then its size at +2 and its entry count at +4; entries
    // begin at +8 with their own size at +2 and the SID at +8. For the access list at 76 that
    // gives 76, 78, 80, 86 and 92. Several values sit just past a limit: 45 bytes where 44 remain,
    // an entry of 37 where 36 remain, or 6 SID parts needing 32 bytes where 28 remain. A 16-part
    // owner SID would fit the buffer (20 + 72 = 92), so only the limit of 15 parts refuses it.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"shorter than its header", Bytes(good.begin(), good.begin() + 19)},
        {"revision 2", changed(0, {2})},
        {"not self-relative", changed(3, {0x00})},
        {"owner offset past the end", changed(4, {120, 0, 0, 0})},
        {"owner offset huge", changed(4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"owner SID of revision 2", changed(20, {2})},
        {"owner SID of 16 parts", changed(21, {16})},
        {"cut inside the access list", Bytes(good.begin(), good.end() - 1)},
        {"access list of revision 3", changed(76, {3})},
        {"access list larger than the rest", changed(78, {45, 0})},
        {"access list smaller than its header", changed(78, {7, 0})},
        {"more entries than the list holds", changed(80, {2, 0})},
        {"more entries than are ever read", changed(80, {VCAM_ACCESS_LIST_MAX_ENTRIES + 1, 0})},
        {"an entry smaller than its header", changed(86, {3, 0})},
        {"an entry larger than the list", changed(86, {37, 0})},
        {"an allow entry too short for its SID", changed(86, {12, 0})},
        {"an entry's SID longer than the entry", changed(93, {6})},
        {"label list larger than the rest", changed(50, {0xFF, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VcamSecurityFacts facts;
        EXPECT_FALSE(vcam_parse_security_descriptor(c.bytes.data(), c.bytes.size(), &facts));
    }
    VcamSecurityFacts facts;
    // The control for the table above: since the unchanged bytes parse, each refusal comes from
    // the one change made and not from a fault in the base.
    EXPECT_TRUE(vcam_parse_security_descriptor(good.data(), good.size(), &facts)) << "the unchanged one";
}

// Reading such an entry as a plain allow entry would take its flags word for the start of a SID.
// The parser therefore keeps the entry, so that the takeover rule can see it, but leaves the SID
// empty.
TEST(SecurityFacts, KeepsEntriesOfOtherKindsWithoutReadingASid) {
    // An object entry (type 5) puts flags and GUIDs before its SID: kept with its type and mask only.
    Bytes acl = {2, 0, 0, 0, 1, 0, 0, 0, 0x05, 0, 12, 0};
    VcamTest::PutU32(acl, kMapWrite);
    VcamTest::PutU32(acl, 0x1);
    // The list's size field can be filled in only once the entry is complete: 8 bytes of header
    // plus the entry's 12 (header 4, mask 4, flags word 4) make 20, which fits the low byte.
    acl[2] = static_cast<std::uint8_t>(acl.size());
    VcamAccessList list;
    ASSERT_TRUE(vcam_parse_access_list(acl.data(), acl.size(), &list));
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].type, 0x05);
    EXPECT_EQ(list.entries[0].mask, kMapWrite);
    // A size of 0 marks that no SID was read, so such an entry can't be matched to an account.
    EXPECT_EQ(list.entries[0].sid.size, 0);
}

TEST(SectionRights, GenericRightsBecomeTheSectionsOwn) {
    // Generic bits are replaced by the section's rights, and combinations are the union: read |
    // execute gives 0x20005 | 0x20008 = 0x2000D. MAXIMUM_ALLOWED counts as full access, the widest
    // reading. Rights that are already specific pass through unchanged, so mapping a stored mask
    // again does no harm.
    const struct {
        std::uint32_t mask, rights;
    } cases[] = {
        {kGenericRead, kReadControl | kMapRead | kQuery},
        {kGenericWrite, kReadControl | kMapWrite},
        {kGenericExecute, kReadControl | 0x8},
        {kGenericAll, kSectionAll},
        {kMaximumAllowed, kSectionAll},
        {kGenericRead | kGenericExecute, kReadControl | kMapRead | kQuery | 0x8},
        {kFeedReader, kFeedReader},
        {0x00040000 /* write the list */, 0x00040000},
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vcam_section_rights(c.mask), c.rights) << std::hex << c.mask;
    // Generic write maps to 0x20002, but READ_CONTROL is not a way of writing, so only 0x2 is left
    // after the write filter. Generic read must leave nothing, or every reader would be taken for
    // a writer.
    EXPECT_EQ(vcam_section_rights(kGenericWrite) & VCAM_SECTION_WRITE_RIGHTS, kMapWrite);
    EXPECT_EQ(vcam_section_rights(kGenericRead) & VCAM_SECTION_WRITE_RIGHTS, 0u);
}

TEST(EventRights, GenericRightsBecomeTheEventsOwn) {
    // The low bits mean other things here than for a section: 0x1 queries the event's state and
    // 0x2 sets or resets it. Generic execute brings SYNCHRONIZE, the right to wait, where a
    // section gets 0x8.
    constexpr std::uint32_t kQueryState = 0x1, kModifyState = 0x2, kSynchronize = 0x100000, kEventAll = 0x1F0003;
    const struct {
        std::uint32_t mask, rights;
    } cases[] = {
        {kGenericRead, kReadControl | kQueryState},
        {kGenericWrite, kReadControl | kModifyState},
        {kGenericExecute, kReadControl | kSynchronize},
        {kGenericAll, kEventAll},
        {kMaximumAllowed, kEventAll},
        {kGenericRead | kGenericExecute, kReadControl | kQueryState | kSynchronize},
        {kSynchronize | kReadControl, kSynchronize | kReadControl},
        {0x00080000 /* take ownership */, 0x00080000},
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vcam_event_rights(c.mask), c.rights) << std::hex << c.mask;
    EXPECT_EQ(vcam_event_rights(kGenericWrite) & VCAM_EVENT_SIGNAL_RIGHTS, kModifyState);
    // Read plus execute maps to 0x120001: read the descriptor, query the state and wait. None of
    // these can set the event, so a holder of them is a listener only.
    EXPECT_EQ(vcam_event_rights(kGenericRead | kGenericExecute) & VCAM_EVENT_SIGNAL_RIGHTS, 0u);
}

// The camera judges the signal's events with the feed's rule, which reads masks as a section's:
// every mask that lets someone set, reset or re-secure an event must count as writing there.
TEST(EventRights, WhatSignalsAnEventWritesASection) {
    // Each single bit from 0 to 24 is combined with all 32 subsets of the five generic masks, 800
    // masks in all. Bit 25 and bits 28 to 31 come in through the subsets.
    const std::uint32_t generic[] = {kGenericRead, kGenericWrite, kGenericExecute, kGenericAll, kMaximumAllowed};
    for (std::uint32_t bit = 0; bit < 25; ++bit) {
        for (std::uint32_t combination = 0; combination < 32; ++combination) {
            std::uint32_t mask = std::uint32_t{1} << bit;
            for (int g = 0; g < 5; ++g)
                if (combination & (1u << g)) mask |= generic[g];
            const std::uint32_t signals = vcam_event_rights(mask) & VCAM_EVENT_SIGNAL_RIGHTS;
            const std::uint32_t writes = vcam_section_rights(mask) & VCAM_SECTION_WRITE_RIGHTS;
            // Every signalling right must also be present as a section write right at the same
            // bit. Bit 0x2 shows why this can work: it is modify state for an event and map write
            // for a section.
            ASSERT_EQ(signals & ~writes, 0u) << std::hex << mask;
            // Leaving 0x10 aside, the two readings must agree in both directions. For a section
            // that bit is the right to extend it, which has no counterpart on an event, so a mask
            // holding it alone may count as writing without signalling anything.
            ASSERT_EQ(signals != 0, writes != 0 && (writes & ~0x10u) != 0) << std::hex << mask;
        }
    }
}

// ---- the Frame Server's service SID --------------------------------------------------------------

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
    // High half of each byte first, in lower case, to match the way the expected digests are
    // written.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST(ServiceSid, Sha1GivesTheStandardsDigests) {
    // The lengths are chosen around the padding, which needs one byte plus an 8-byte length in the
    // last 64-byte block. 55 bytes just fit one block, 56 spill into a second, 64 fill a block and
    // leave the padding one of its own, and a million bytes make exactly 15625 blocks.
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first last block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        std::uint8_t digest[20];
        vcam_sha1(reinterpret_cast<const std::uint8_t*>(c.message.data()), c.message.size(), digest);
        EXPECT_EQ(Hex(digest, 20), c.digest) << c.message.size() << " bytes";
    }
}

TEST(ServiceSid, IsDerivedFromTheNameAsTheSystemDerivesIt) {
    // The SID Windows gives the TrustedInstaller service, as it documents and shows it.
    VcamSid sid;
    // A service SID is S-1-5-80 followed by the SHA-1 of the upper-cased UTF-16 name, whose 20
    // bytes are read as five 32-bit numbers. That is why both spellings must give the same SID,
    // and why a wrong digest would show up here too.
    ASSERT_TRUE(vcam_service_sid("TrustedInstaller", &sid));
    EXPECT_TRUE(SameSid(sid, "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"));
    ASSERT_TRUE(vcam_service_sid("trustedinstaller", &sid)) << "service names are not case-sensitive";
    EXPECT_TRUE(SameSid(sid, "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"));
    ASSERT_TRUE(vcam_service_sid(VCAM_FRAME_SERVER_SERVICE, &sid));
    EXPECT_TRUE(SameSid(sid, kFrameServer));
    // An empty name, a name with a non-ASCII letter and one of 257 characters are refused. The
    // variable still holds a valid SID from the call before, so the size of 0 shows that a failure
    // clears the result and does not leave the previous service's SID behind.
    for (const std::string& name : {std::string(), std::string("Fr\xC3\xA4meServer"), std::string(257, 'a')}) {
        EXPECT_FALSE(vcam_service_sid(name.c_str(), &sid)) << name.size();
        EXPECT_EQ(sid.size, 0);
    }
    // 256 characters is the longest name accepted, so together with the 257 above the limit is
    // pinned from both sides.
    EXPECT_TRUE(vcam_service_sid(std::string(256, 'a').c_str(), &sid));
}

TEST(ServiceSid, TheFrameServerIsNamedByItsServiceSidUnlessItHasNone) {
    // The last row passes type NONE with known set to 0 and still expects the service SID: the
    // type counts only when it is known. Falling back to S-1-5-19 there would open the feed to
    // everything running as Local Service on the strength of a guess.
    const struct {
        const char* name;
        int known;
        std::uint32_t type;
        std::string reader;
    } cases[] = {
        {"unrestricted", 1, VCAM_SERVICE_SID_TYPE_UNRESTRICTED, kFrameServer},
        {"restricted", 1, VCAM_SERVICE_SID_TYPE_RESTRICTED, kFrameServer},
        {"none: the account it runs as", 1, VCAM_SERVICE_SID_TYPE_NONE, "S-1-5-19"},
        {"not known (not installed, may not be asked)", 0, VCAM_SERVICE_SID_TYPE_NONE, kFrameServer},
    };
    for (const auto& c : cases) {
        VcamSid reader;
        vcam_frame_server_reader(c.known, c.type, &reader);
        EXPECT_TRUE(SameSid(reader, c.reader)) << c.name;
    }
}

// ---- taking over an existing object --------------------------------------------------------------

TEST(IntegrityFloor, IsTheProcessesLevelButNoMoreThanMedium) {
    // The result is the smaller of the given level and medium: low stays low, while 0x2100, which
    // lies between medium (0x2000) and high (0x3000), comes down to 0x2000. An elevated process
    // thus accepts the medium-labelled feed of an unelevated one.
    EXPECT_EQ(vcam_feed_integrity_floor(VCAM_INTEGRITY_UNTRUSTED), static_cast<std::uint32_t>(VCAM_INTEGRITY_UNTRUSTED));
    EXPECT_EQ(vcam_feed_integrity_floor(VCAM_INTEGRITY_LOW), static_cast<std::uint32_t>(VCAM_INTEGRITY_LOW));
    EXPECT_EQ(vcam_feed_integrity_floor(VCAM_INTEGRITY_MEDIUM), static_cast<std::uint32_t>(VCAM_INTEGRITY_MEDIUM));
    EXPECT_EQ(vcam_feed_integrity_floor(0x2100), static_cast<std::uint32_t>(VCAM_INTEGRITY_MEDIUM));
    EXPECT_EQ(vcam_feed_integrity_floor(VCAM_INTEGRITY_HIGH), static_cast<std::uint32_t>(VCAM_INTEGRITY_MEDIUM));
    EXPECT_EQ(vcam_feed_integrity_floor(VCAM_INTEGRITY_SYSTEM), static_cast<std::uint32_t>(VCAM_INTEGRITY_MEDIUM));
}

// The library's own list for a user's token: the default list plus the Frame Server's entry.
const std::vector<Ace> kOwnAccess = {Allow(kGenericAll, kUser), Allow(kGenericAll, kSystem),
                                     Allow(kGenericRead | kGenericExecute, kLogon), Allow(kFeedReader, kFrameServer)};
// Both policy bits matter: the takeover cases below show that a medium label without the
// no-read-up bit is refused.
const std::vector<Ace> kOwnLabel = {Label(VCAM_INTEGRITY_MEDIUM, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP)};

// The baseline in which every fact speaks for taking the object over. The object's list and the
// library's own list come from the same entries, so a case that changes one fact gets its verdict
// from that fact alone.
VcamTakeoverFacts Ours() {
    VcamTakeoverFacts facts{};
    facts.security_read = 1;
    facts.pagefile_section = 1;
    facts.object = VcamTest::Facts({kUser, VCAM_DACL_LIST, kOwnAccess, kOwnLabel});
    facts.user = Sid(kUser);
    facts.default_owner = Sid(kUser);
    facts.own_access_known = 1;
    facts.own_access = VcamTest::AccessList(kOwnAccess);
    facts.own_label = VCAM_INTEGRITY_MEDIUM;
    return facts;
}

// Replaces only what was read from the object. The user, the default owner and the library's own
// list stay as in Ours(), so the new descriptor is judged against the same expectations.
VcamTakeoverFacts OursWith(const Descriptor& object) {
    VcamTakeoverFacts facts = Ours();
    facts.object = VcamTest::Facts(object);
    return facts;
}

TEST(Takeover, OnlyAFeedOfTheLibrarysOwnMakingForThisUserIsUsed) {
    std::vector<Ace> everyone = kOwnAccess;
    everyone.push_back(Allow(kGenericAll, "S-1-1-0"));
    std::vector<Ace> moreForTheLogon = kOwnAccess;
    // The fixtures address entries by position in kOwnAccess: index 2 is the logon session and
    // index 3 the Frame Server. Reordering that list would quietly change what these cases test.
    moreForTheLogon[2] = Allow(kGenericAll, kLogon);
    std::vector<Ace> anotherReader = kOwnAccess;
    anotherReader[3] = Allow(kFeedReader, "S-1-5-19");
    // The rule asks for no more than the library grants, not for an equal list. Full section
    // access lies within the user's mapped generic all, 0x4 lies within the Frame Server's
    // 0x20005, and the System and logon entries may be missing altogether.
    std::vector<Ace> fewer = {Allow(kSectionAll, kUser), Allow(kMapRead, kFrameServer)};
    std::vector<Ace> withADeny = kOwnAccess;
    // A deny entry can only take rights away, so even one against Everyone leaves the object
    // acceptable.
    withADeny.insert(withADeny.begin(), Deny(kGenericAll, "S-1-1-0"));
    std::vector<Ace> inheritOnly = kOwnAccess;
    // The same grant to Everyone is refused when it applies to the object. Here it is inherit-only
    // and gives no access to the object itself.
    inheritOnly.push_back({VCAM_ENTRY_ALLOW, VCAM_ENTRY_INHERIT_ONLY, kGenericAll, "S-1-1-0"});
    std::vector<Ace> callback = kOwnAccess;
    // The grant is harmless by its rights, since the user already has more. It is refused for its
    // kind: the rule does not weigh a conditional entry but treats it as foreign.
    callback.push_back({VCAM_ENTRY_ALLOW_CALLBACK, 0, kFeedReader, kUser});
    const std::vector<Ace> lowLabel = {Label(VCAM_INTEGRITY_LOW, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP)};
    const std::vector<Ace> readableFromBelow = {Label(VCAM_INTEGRITY_MEDIUM, VCAM_LABEL_NO_WRITE_UP)};
    const std::vector<Ace> highLabel = {Label(VCAM_INTEGRITY_HIGH, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP)};

    // Only the flag is cleared while the object's facts stay good, so the verdict must come from
    // the flag. The file-backed case and the one with the unknown own list are built the same way.
    VcamTakeoverFacts unreadable = Ours();
    unreadable.security_read = 0;
    VcamTakeoverFacts fileBacked = Ours();
    fileBacked.pagefile_section = 0;
    VcamTakeoverFacts ownerIsTheDefault = OursWith({"S-1-5-32-544", VCAM_DACL_LIST, kOwnAccess, kOwnLabel});
    // Objects created by an elevated process may belong to the Administrators group instead of the
    // user. The same owner is accepted here and refused in the table below, where the default
    // owner is still the user.
    ownerIsTheDefault.default_owner = Sid("S-1-5-32-544");
    VcamTakeoverFacts ownListUnknown = Ours();
    ownListUnknown.own_access_known = 0;

    const struct {
        const char* name;
        VcamTakeoverFacts facts;
        VcamTakeover verdict;
    } cases[] = {
        {"the library's own feed", Ours(), VCAM_TAKEOVER_OURS},
        {"owned by the owner this process gives its objects", ownerIsTheDefault, VCAM_TAKEOVER_OURS},
        {"granting less than the library's own list", OursWith({kUser, VCAM_DACL_LIST, fewer, kOwnLabel}),
         VCAM_TAKEOVER_OURS},
        {"with a deny entry more", OursWith({kUser, VCAM_DACL_LIST, withADeny, kOwnLabel}), VCAM_TAKEOVER_OURS},
        {"with an inherit-only entry more", OursWith({kUser, VCAM_DACL_LIST, inheritOnly, kOwnLabel}),
         VCAM_TAKEOVER_OURS},
        {"labelled higher", OursWith({kUser, VCAM_DACL_LIST, kOwnAccess, highLabel}), VCAM_TAKEOVER_OURS},

        {"security unreadable", unreadable, VCAM_TAKEOVER_UNREADABLE},
        {"backed by a file", fileBacked, VCAM_TAKEOVER_NOT_PAGEFILE},
        {"owned by another user", OursWith({"S-1-5-21-7-8-9-1001", VCAM_DACL_LIST, kOwnAccess, kOwnLabel}),
         VCAM_TAKEOVER_FOREIGN_OWNER},
        {"owned by the administrators, this process not elevated",
         OursWith({"S-1-5-32-544", VCAM_DACL_LIST, kOwnAccess, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_OWNER},
        {"owned by nobody", OursWith({{}, VCAM_DACL_LIST, kOwnAccess, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_OWNER},
        {"Everyone: full access", OursWith({kUser, VCAM_DACL_LIST, everyone, kOwnLabel}),
         VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"more for the logon session than the library grants",
         OursWith({kUser, VCAM_DACL_LIST, moreForTheLogon, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"read access for another account (an earlier version's Local Service)",
         OursWith({kUser, VCAM_DACL_LIST, anotherReader, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"an entry of another kind", OursWith({kUser, VCAM_DACL_LIST, callback, kOwnLabel}),
         VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"a null access list", OursWith({kUser, VCAM_DACL_NULL, {}, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"no access list", OursWith({kUser, VCAM_DACL_ABSENT, {}, kOwnLabel}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"the library's own list unknown", ownListUnknown, VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"no label (medium, readable from below)", OursWith({kUser, VCAM_DACL_LIST, kOwnAccess, {}}),
         VCAM_TAKEOVER_LOW_LABEL},
        {"labelled low", OursWith({kUser, VCAM_DACL_LIST, kOwnAccess, lowLabel}), VCAM_TAKEOVER_LOW_LABEL},
        {"labelled medium but readable from below", OursWith({kUser, VCAM_DACL_LIST, kOwnAccess, readableFromBelow}),
         VCAM_TAKEOVER_LOW_LABEL},
    };
    for (const auto& c : cases) EXPECT_EQ(vcam_judge_takeover(&c.facts), c.verdict) << c.name;
}

// The events of the publish signal, as the system stores an event's list (generic rights mapped to
// the event's own), against the library's list for them (its Frame Server entry may only wait).
TEST(Takeover, TheSignalsEventsAreJudgedAsEventsByTheSameRule) {
    // kWait is 0x120000, SYNCHRONIZE and READ_CONTROL: enough to wait for an event, but not to set
    // it.
    constexpr std::uint32_t kEventAll = 0x1F0003, kWait = 0x100000 | kReadControl, kModifyState = 0x2;
    const std::vector<Ace> ownSignal = {Allow(kGenericAll, kUser), Allow(kGenericAll, kSystem),
                                        Allow(kGenericRead | kGenericExecute, kLogon), Allow(kWait, kFrameServer)};
    // The same grants as ownSignal after mapping: generic all becomes 0x1F0003, and read | execute
    // becomes 0x120001. Both spellings must be accepted, so the rule has to map the two sides
    // before it compares them.
    const std::vector<Ace> stored = {Allow(kEventAll, kUser), Allow(kEventAll, kSystem),
                                     Allow(0x120001, kLogon), Allow(kWait, kFrameServer)};
    std::vector<Ace> frameServerSets = stored;
    // One added bit, 0x2, turns the Frame Server from a waiter into someone who can set the event,
    // which goes beyond the library's own grant.
    frameServerSets[3] = Allow(kWait | kModifyState, kFrameServer);
    std::vector<Ace> everyoneSets = stored;
    everyoneSets.push_back(Allow(kModifyState, "S-1-1-0"));
    // The third policy bit is more than the rule requires, and a label stricter than needed must
    // not be refused.
    const std::vector<Ace> label = {
        Label(VCAM_INTEGRITY_MEDIUM, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP | 0x4 /* no execute up */)};
    const std::vector<Ace> lowLabel = {Label(VCAM_INTEGRITY_LOW, VCAM_LABEL_NO_WRITE_UP | VCAM_LABEL_NO_READ_UP)};

    // Builds on OursWith and then swaps in the events' own list, because the feed's list would
    // give the Frame Server different rights. With pagefile_section at 0 the section rule would
    // answer NOT_PAGEFILE, so these cases also show that the signal's rule leaves that fact out.
    const auto signal = [&](const Descriptor& object) {
        VcamTakeoverFacts facts = OursWith(object);
        facts.pagefile_section = 0;  // no section: not asked
        facts.own_access = VcamTest::AccessList(ownSignal);
        return facts;
    };
    VcamTakeoverFacts unreadable = signal({kUser, VCAM_DACL_LIST, stored, label});
    unreadable.security_read = 0;
    const struct {
        const char* name;
        VcamTakeoverFacts facts;
        VcamTakeover verdict;
    } cases[] = {
        {"the library's own events, as stored", signal({kUser, VCAM_DACL_LIST, stored, label}), VCAM_TAKEOVER_OURS},
        {"as given, generic rights unmapped", signal({kUser, VCAM_DACL_LIST, ownSignal, label}), VCAM_TAKEOVER_OURS},
        {"security unreadable", unreadable, VCAM_TAKEOVER_UNREADABLE},
        {"owned by another user", signal({"S-1-5-21-7-8-9-1001", VCAM_DACL_LIST, stored, label}),
         VCAM_TAKEOVER_FOREIGN_OWNER},
        {"the Frame Server may set them", signal({kUser, VCAM_DACL_LIST, frameServerSets, label}),
         VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"Everyone may set them", signal({kUser, VCAM_DACL_LIST, everyoneSets, label}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"a null access list", signal({kUser, VCAM_DACL_NULL, {}, label}), VCAM_TAKEOVER_FOREIGN_ACCESS},
        {"labelled low", signal({kUser, VCAM_DACL_LIST, stored, lowLabel}), VCAM_TAKEOVER_LOW_LABEL},
    };
    for (const auto& c : cases) EXPECT_EQ(vcam_judge_signal_takeover(&c.facts), c.verdict) << c.name;
    // Read as a section's, the stored event rights (SYNCHRONIZE among them) would look foreign.
    VcamTakeoverFacts asSection = signal({kUser, VCAM_DACL_LIST, stored, label});
    // Set so that the section rule gets past the pagefile question and reaches the access list.
    // There the user's stored 0x1F0003 contains 0x100000, which lies outside the 0xF001F that
    // generic all means for a section, and the library's own events are refused.
    asSection.pagefile_section = 1;
    EXPECT_EQ(vcam_judge_takeover(&asSection), VCAM_TAKEOVER_FOREIGN_ACCESS);
}

}  // namespace
