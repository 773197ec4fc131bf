// The camera's rule for a feed's security, pure: who besides its owner may write it, and the
// integrity level it was made at against the host's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/feed_trust_rules.h"
#include "tests/support/security_bytes.h"

namespace {

using VcamTest::Ace;
using VcamTest::Allow;
using VcamTest::Deny;
using VcamTest::Descriptor;
using VcamTest::Label;

// Generic rights as they stand in an entry before the system maps them to an object's own rights.
// The rows below use them unmapped, so the rule has to recognise a generic write as well as the
// specific bits that follow.
constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u,
                        kMaximumAllowed = 0x02000000u;
// Rights in their specific form. Map-write, extend, write-DAC and write-owner each make a feed
// writable by others when a stranger holds them; delete (0x10000) alone does not.
constexpr std::uint32_t kMapRead = 0x4, kMapWrite = 0x2, kQuery = 0x1, kExtend = 0x10, kReadControl = 0x20000,
                        kWriteDac = 0x40000, kWriteOwner = 0x80000, kDelete = 0x10000;

// Differs from kOther only in the last number, 1000 against 1001, so only a comparison of the
// whole SID tells the owner from the other user.
const std::string kUser = "S-1-5-21-7-8-9-1000";
const std::string kOther = "S-1-5-21-7-8-9-1001";
const std::string kSystem = "S-1-5-18";
const std::string kAdministrators = "S-1-5-32-544";
// A logon session's SID, distinct from the user's own. The library's list gives it read access,
// and a row below shows that more than that is refused even here.
const std::string kLogon = "S-1-5-5-0-4242";
const std::string kFrameServer = "S-1-5-80-3915894004-2104103821-3047269622-1811662266-774708259";

// What the feeding library gives a user's feed: the default list, the Frame Server's entry.
const std::vector<Ace> kLibraryAccess = {Allow(kGenericAll, kUser), Allow(kGenericAll, kSystem),
                                         Allow(kGenericRead | 0x20000000u, kLogon),
                                         Allow(kMapRead | kQuery | kReadControl, kFrameServer)};

// Works on a copy, so the shared list stays as it is for the other rows. As the plain library list
// is itself expected to be trusted, a different verdict comes from the one added entry.
std::vector<Ace> LibraryAccessWith(const Ace& more) {
    std::vector<Ace> access = kLibraryAccess;
    access.push_back(more);
    return access;
}

// Sets no integrity label, so the access list alone decides until a test fills in system.
Descriptor Owned(const std::vector<Ace>& access) { return {kUser, VCAM_DACL_LIST, access, {}}; }

// Holds the host at medium and leaves the feeds unlabelled, so each verdict rests on owner and
// list. The owner matters as much as the entries: kLibraryAccess passes under kUser, but under
// kSystem the same full-access entry for kUser belongs to someone who is neither the owner, SYSTEM
// nor the administrators, and the feed is refused. A missing list passes only when the owner is
// missing too.
TEST(FeedSecurityRule, NobodyButTheOwnerSystemAndTheAdministratorsMayWrite) {
    const struct {
        const char* name;
        Descriptor feed;
        FeedSecurityVerdict verdict;
    } cases[] = {
        {"the library's own feed", Owned(kLibraryAccess), FeedSecurityVerdict::Trusted},
        {"an elevated producer's (owned by the administrators)",
         {kAdministrators, VCAM_DACL_LIST, {Allow(kGenericAll, kAdministrators), Allow(kGenericAll, kSystem)}, {}},
         FeedSecurityVerdict::Trusted},
        {"Owner Rights may write", Owned(LibraryAccessWith(Allow(kGenericAll, "S-1-3-4"))),
         FeedSecurityVerdict::Trusted},
        {"everyone may read", Owned(LibraryAccessWith(Allow(kGenericRead, "S-1-1-0"))), FeedSecurityVerdict::Trusted},
        {"another user may delete it (nothing it shows changes)", Owned(LibraryAccessWith(Allow(kDelete, kOther))),
         FeedSecurityVerdict::Trusted},
        {"everyone is denied writing", Owned(LibraryAccessWith(Deny(kGenericAll, "S-1-1-0"))),
         FeedSecurityVerdict::Trusted},
        {"an inherit-only entry for everyone",
         Owned(LibraryAccessWith({VCAM_ENTRY_ALLOW, VCAM_ENTRY_INHERIT_ONLY, kGenericAll, "S-1-1-0"})),
         FeedSecurityVerdict::Trusted},
        {"no owner, no list: Wine's stand-in for the default", {{}, VCAM_DACL_ABSENT, {}, {}},
         FeedSecurityVerdict::Trusted},

        {"Everyone: full access", Owned(LibraryAccessWith(Allow(kGenericAll, "S-1-1-0"))),
         FeedSecurityVerdict::WritableByOthers},
        {"another user may map it for writing", Owned(LibraryAccessWith(Allow(kMapWrite, kOther))),
         FeedSecurityVerdict::WritableByOthers},
        {"another user, generic write", Owned(LibraryAccessWith(Allow(kGenericWrite, kOther))),
         FeedSecurityVerdict::WritableByOthers},
        {"the users may change the list", Owned(LibraryAccessWith(Allow(kWriteDac, "S-1-5-32-545"))),
         FeedSecurityVerdict::WritableByOthers},
        {"the users may take ownership", Owned(LibraryAccessWith(Allow(kWriteOwner, "S-1-5-32-545"))),
         FeedSecurityVerdict::WritableByOthers},
        {"another user may extend it", Owned(LibraryAccessWith(Allow(kExtend, kOther))),
         FeedSecurityVerdict::WritableByOthers},
        {"the most allowed for the logon session", Owned(LibraryAccessWith(Allow(kMaximumAllowed, kLogon))),
         FeedSecurityVerdict::WritableByOthers},
        {"a callback entry for another user", Owned(LibraryAccessWith({VCAM_ENTRY_ALLOW_CALLBACK, 0, kGenericAll, kOther})),
         FeedSecurityVerdict::WritableByOthers},
        {"an object entry, whose SID is not read", Owned(LibraryAccessWith({0x05, 0, kMapWrite, ""})),
         FeedSecurityVerdict::WritableByOthers},
        {"the user's right to write, owned by SYSTEM", {kSystem, VCAM_DACL_LIST, kLibraryAccess, {}},
         FeedSecurityVerdict::WritableByOthers},
        {"a null list", {kUser, VCAM_DACL_NULL, {}, {}}, FeedSecurityVerdict::WritableByOthers},
        {"no list, with an owner", {kUser, VCAM_DACL_ABSENT, {}, {}}, FeedSecurityVerdict::WritableByOthers},
    };
    // A failed expectation does not end the loop, so one run reports every wrong row by its name.
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeFeedSecurity(VcamTest::Facts(c.feed), VCAM_INTEGRITY_MEDIUM), c.verdict) << c.name;
    }
}

// A feed is trusted down to the host's own level, but no lower than medium is ever asked: a
// sandboxed program's feed is kept from medium hosts, a user's producer still serves elevated ones
// and the Frame Server (system level).
TEST(FeedSecurityRule, ALabelBelowWhatTheHostTrustsIsRefused) {
    // The level required is the lower of the host's and medium. A high host therefore accepts a
    // medium feed but refuses a low one, while a low host accepts a low feed and refuses an
    // untrusted one. 0x1FFF lies one below medium (0x2000) and pins the exact boundary.
    const struct {
        std::uint32_t host;
        int feed;  // the feed's label level, -1 for none (medium)
        FeedSecurityVerdict verdict;
    } cases[] = {
        {VCAM_INTEGRITY_MEDIUM, -1, FeedSecurityVerdict::Trusted},
        {VCAM_INTEGRITY_MEDIUM, VCAM_INTEGRITY_MEDIUM, FeedSecurityVerdict::Trusted},
        {VCAM_INTEGRITY_MEDIUM, VCAM_INTEGRITY_LOW, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_MEDIUM, VCAM_INTEGRITY_UNTRUSTED, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_MEDIUM, 0x1FFF, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_HIGH, VCAM_INTEGRITY_MEDIUM, FeedSecurityVerdict::Trusted},
        {VCAM_INTEGRITY_HIGH, VCAM_INTEGRITY_LOW, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_SYSTEM, -1, FeedSecurityVerdict::Trusted},
        {VCAM_INTEGRITY_SYSTEM, VCAM_INTEGRITY_LOW, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_LOW, VCAM_INTEGRITY_LOW, FeedSecurityVerdict::Trusted},
        {VCAM_INTEGRITY_LOW, VCAM_INTEGRITY_UNTRUSTED, FeedSecurityVerdict::LabelBelowHost},
        {VCAM_INTEGRITY_LOW, VCAM_INTEGRITY_HIGH, FeedSecurityVerdict::Trusted},
    };
    for (const auto& c : cases) {
        // Built afresh for each row, so a label set for one cannot carry over to the next.
        Descriptor feed = Owned(kLibraryAccess);
        // Tests for >= 0 because zero is a level too; only -1 leaves the feed without a label.
        if (c.feed >= 0) feed.system = std::vector<Ace>{Label(static_cast<std::uint32_t>(c.feed), 3)};
        // In hexadecimal the unlabelled rows' -1 is printed as ffffffff.
        EXPECT_EQ(JudgeFeedSecurity(VcamTest::Facts(feed), c.host), c.verdict)
            << std::hex << "host " << c.host << ", feed " << c.feed;
    }
    // A feed that others may write is refused whatever its label.
    Descriptor writable = Owned(LibraryAccessWith(Allow(kGenericAll, "S-1-1-0")));
    // The label is above the medium host, so it gives no reason to refuse, and the verdict must
    // come from the entry that lets everyone write.
    writable.system = std::vector<Ace>{Label(VCAM_INTEGRITY_SYSTEM, 3)};
    EXPECT_EQ(JudgeFeedSecurity(VcamTest::Facts(writable), VCAM_INTEGRITY_MEDIUM),
              FeedSecurityVerdict::WritableByOthers);
}

}  // namespace
