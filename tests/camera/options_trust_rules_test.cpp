// The camera's rule for the options file's security, pure: whose file it uses, and who besides its
// owner may change it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/options_trust_rules.h"
#include "tests/support/security_bytes.h"

namespace {

using VcamTest::Ace;
using VcamTest::Allow;
using VcamTest::Deny;
using VcamTest::Descriptor;

// Runs JudgeOptionsFileSecurity on security descriptors put together in memory, so no real file or
// account is needed. Each descriptor names an owner, the state of its access list and the entries,
// and Judge turns it into the facts the rule reads. The rule first asks whether the owner is
// acceptable and then whether anyone else is granted a right that could change the file. These
// constants are Windows access-mask bits, and most of the cases differ from kSetAccess by a single
// added entry.
constexpr std::uint32_t kFullAccess = 0x1F01FF, kReadExecute = 0x1200A9, kWriteData = 0x2, kAppendData = 0x4,
                        kWriteAttributes = 0x100, kDelete = 0x10000, kWriteDac = 0x40000, kWriteOwner = 0x80000,
                        kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;

// The host's user and the other user differ only in the last number, so a comparison that stopped
// short of it would take one for the other.
const std::string kHost = "S-1-5-21-7-8-9-1000";
const std::string kOther = "S-1-5-21-7-8-9-1001";
const std::string kSystem = "S-1-5-18";
const std::string kAdministrators = "S-1-5-32-544";
const std::string kUsers = "S-1-5-32-545";
const std::string kEveryone = "S-1-1-0";
const std::string kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What vcam-camera --set gives the file: the access of Program Files, without TrustedInstaller.
const std::vector<Ace> kSetAccess = {Allow(kFullAccess, kSystem), Allow(kFullAccess, kAdministrators),
                                     Allow(kReadExecute, kUsers), Allow(kReadExecute, "S-1-15-2-1"),
                                     Allow(kReadExecute, "S-1-15-2-2")};

// Takes the list by value, so the shared kSetAccess stays as it is for the next case. The new
// entry goes last, behind the allowing ones.
std::vector<Ace> With(std::vector<Ace> access, const Ace& more) {
    access.push_back(more);
    return access;
}

// The host's user and the owner its new objects get are separate arguments. They are the same
// unless a test passes a second SID.
OptionsFileTrust Judge(const Descriptor& file, const std::string& hostOwner = kHost) {
    return JudgeOptionsFileSecurity(VcamTest::Facts(file), VcamTest::Sid(kHost), VcamTest::Sid(hostOwner));
}

TEST(OptionsFileTrust, OnlyTheAdministratorsOrTheHostsOwnUserMayHaveWrittenIt) {
    // Deleting and writing attributes leave the content alone, so the users may hold those rights.
    // An inherit-only entry does not apply to the file itself, and Owner Rights stands for the
    // owner, who has been judged already. A null or absent list lets everyone in, so both count as
    // writable by others. An entry whose SID is not read counts against the file, because nobody
    // can tell whom it admits.
    const struct {
        const char* name;
        // An empty owner string stands for a descriptor that has no owner.
        Descriptor file;
        // The owner is judged before the list: the other user's own file also grants that user
        // full access, yet the answer is OwnerUntrusted. Every WritableByOthers case is owned by
        // the administrators, so only its list can cause the verdict. The host's user is accepted
        // as owner, but not as a writer to a file the administrators own.
        OptionsFileTrust trust;
    } cases[] = {
        {"written by --set, elevated", {kAdministrators, VCAM_DACL_LIST, kSetAccess, {}}, OptionsFileTrust::Trusted},
        {"owned by SYSTEM (an installer)", {kSystem, VCAM_DACL_LIST, kSetAccess, {}}, OptionsFileTrust::Trusted},
        {"owned by TrustedInstaller", {kTrustedInstaller, VCAM_DACL_LIST, kSetAccess, {}}, OptionsFileTrust::Trusted},
        {"the host's own user's file, as Wine makes every file",
         {kHost, VCAM_DACL_LIST, {Allow(kFullAccess, kSystem), Allow(kFullAccess, kHost), Allow(kReadExecute, kEveryone)}, {}},
         OptionsFileTrust::Trusted},
        {"the users may read and delete it", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kDelete | kWriteAttributes, kUsers)), {}},
         OptionsFileTrust::Trusted},
        {"everyone is denied writing", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Deny(kGenericAll, kEveryone)), {}},
         OptionsFileTrust::Trusted},
        {"an inherit-only entry for everyone",
         {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, {VCAM_ENTRY_ALLOW, VCAM_ENTRY_INHERIT_ONLY, kGenericAll, kEveryone}), {}},
         OptionsFileTrust::Trusted},
        {"Owner Rights may write", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kFullAccess, "S-1-3-4")), {}},
         OptionsFileTrust::Trusted},

        {"another user's file, made in a folder they made first",
         {kOther, VCAM_DACL_LIST, {Allow(kFullAccess, kOther), Allow(kReadExecute, kUsers)}, {}},
         OptionsFileTrust::OwnerUntrusted},
        {"the users' group as owner", {kUsers, VCAM_DACL_LIST, kSetAccess, {}}, OptionsFileTrust::OwnerUntrusted},
        {"no owner", {{}, VCAM_DACL_LIST, kSetAccess, {}}, OptionsFileTrust::OwnerUntrusted},
        {"the users may write", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kWriteData, kUsers)), {}},
         OptionsFileTrust::WritableByOthers},
        {"the users may append", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kAppendData, kUsers)), {}},
         OptionsFileTrust::WritableByOthers},
        {"another user may change the list", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kWriteDac, kOther)), {}},
         OptionsFileTrust::WritableByOthers},
        {"another user may take it", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kWriteOwner, kOther)), {}},
         OptionsFileTrust::WritableByOthers},
        {"everyone, generic write", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kGenericWrite, kEveryone)), {}},
         OptionsFileTrust::WritableByOthers},
        {"the users, the most allowed", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kMaximumAllowed, kUsers)), {}},
         OptionsFileTrust::WritableByOthers},
        {"even the host's user, in a file the administrators own",
         {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, Allow(kFullAccess, kHost)), {}},
         OptionsFileTrust::WritableByOthers},
        {"an object entry, whose SID is not read", {kAdministrators, VCAM_DACL_LIST, With(kSetAccess, {0x05, 0, kWriteData, ""}), {}},
         OptionsFileTrust::WritableByOthers},
        {"a null list", {kAdministrators, VCAM_DACL_NULL, {}, {}}, OptionsFileTrust::WritableByOthers},
        {"no list", {kAdministrators, VCAM_DACL_ABSENT, {}, {}}, OptionsFileTrust::WritableByOthers},
    };
    for (const auto& c : cases) EXPECT_EQ(Judge(c.file), c.trust) << c.name;
}

TEST(OptionsFileTrust, TheOwnerTheHostGivesItsObjectsIsTrustedToo) {
    const Descriptor file{kAdministrators, VCAM_DACL_LIST, kSetAccess, {}};
    // The other user is accepted here only because the second argument names that SID as the owner
    // of the host's objects.
    EXPECT_EQ(Judge({kOther, VCAM_DACL_LIST, kSetAccess, {}}, kOther), OptionsFileTrust::Trusted);
    // Naming a different owner for the host's objects does not take trust away from the
    // administrators.
    EXPECT_EQ(Judge(file, kOther), OptionsFileTrust::Trusted);
    // The description has to name the command, so that a person whose file is refused learns what
    // to run.
    EXPECT_NE(DescribeOptionsFileTrust(OptionsFileTrust::WritableByOthers).find("vcam-camera.exe --set"), std::string::npos);
}

}  // namespace
