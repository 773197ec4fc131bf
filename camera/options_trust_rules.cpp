#include "camera/options_trust_rules.h"

namespace {

bool IsAllow(std::uint8_t type) {
    // Allow, allow on an object, allow with a callback, and both.
    return type == VCAM_ENTRY_ALLOW || type == 0x05 || type == VCAM_ENTRY_ALLOW_CALLBACK || type == 0x0B;
}

bool IsSid(const VcamSid& sid, const VcamSid& other) { return sid.size != 0 && vcam_sid_equal(&sid, &other); }

bool IsSystemAccount(const VcamSid& sid) {
    static const VcamKnownSid kTrusted[] = {VCAM_SID_LOCAL_SYSTEM, VCAM_SID_ADMINISTRATORS};
    for (VcamKnownSid known : kTrusted) {
        VcamSid trusted;
        vcam_known_sid(known, &trusted);
        if (IsSid(sid, trusted)) return true;
    }
    // NT SERVICE\TrustedInstaller, which owns what Windows itself installs.
    static const std::uint32_t kTrustedInstaller[] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u,
                                                      2271478464u};
    VcamSid installer;
    return vcam_make_sid(5, kTrustedInstaller, 6, &installer) && IsSid(sid, installer);
}

}  // namespace

OptionsFileTrust JudgeOptionsFileSecurity(const VcamSecurityFacts& file, const VcamSid& hostUser,
                                          const VcamSid& hostOwner) {
    if (!file.has_owner ||
        !(IsSystemAccount(file.owner) || IsSid(file.owner, hostUser) || IsSid(file.owner, hostOwner)))
        return OptionsFileTrust::OwnerUntrusted;
    if (file.dacl != VCAM_DACL_LIST) return OptionsFileTrust::WritableByOthers;
    VcamSid ownerRights;
    vcam_known_sid(VCAM_SID_OWNER_RIGHTS, &ownerRights);
    for (int i = 0; i < file.access.count; ++i) {
        const VcamAccessEntry& entry = file.access.entries[i];
        if ((entry.flags & VCAM_ENTRY_INHERIT_ONLY) || !IsAllow(entry.type) || (entry.mask & kFileChangeRights) == 0)
            continue;
        const bool trusted =
            IsSid(entry.sid, file.owner) || IsSid(entry.sid, ownerRights) || IsSystemAccount(entry.sid);
        if (!trusted) return OptionsFileTrust::WritableByOthers;
    }
    return OptionsFileTrust::Trusted;
}

std::string DescribeOptionsFileTrust(OptionsFileTrust trust) {
    switch (trust) {
        case OptionsFileTrust::OwnerUntrusted:
            return "the file belongs to another user, so the camera does not use it: an administrator must "
                   "write it (vcam-camera.exe --set does)";
        case OptionsFileTrust::WritableByOthers:
            return "people other than its owner and the administrators may change the file, so the camera does not "
                   "use it: vcam-camera.exe --set writes it anew for the administrators alone";
        case OptionsFileTrust::Trusted: break;
    }
    return "trusted";
}
