// Test support: security descriptors in their binary, self-relative form, written from a short
// description (SIDs as text), for the pure trust rules' tests and fuzzers on every platform.
#ifndef VCAM_TESTS_SUPPORT_SECURITY_BYTES_H
#define VCAM_TESTS_SUPPORT_SECURITY_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sdk/trust/security_facts.h"

namespace VcamTest {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(Bytes& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

inline void SetU32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// "S-1-5-21-1-2-3-1001" as a SID; an empty SID for text of another shape.
inline VcamSid Sid(const std::string& text) {
    VcamSid sid{};
    if (text.rfind("S-1-", 0) != 0) return sid;
    std::vector<std::uint32_t> parts;
    for (std::size_t at = 4; at <= text.size();) {
        const std::size_t end = text.find('-', at);
        parts.push_back(static_cast<std::uint32_t>(std::strtoul(text.substr(at, end - at).c_str(), nullptr, 10)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (parts.empty()) return sid;
    vcam_make_sid(parts[0], parts.data() + 1, static_cast<int>(parts.size() - 1), &sid);
    return sid;
}

inline Bytes SidBytes(const std::string& text) {
    const VcamSid sid = Sid(text);
    return Bytes(sid.bytes, sid.bytes + sid.size);
}

struct Ace {
    std::uint8_t type;
    std::uint8_t flags;
    std::uint32_t mask;
    std::string sid;
};

inline Ace Allow(std::uint32_t mask, const std::string& sid) { return {VCAM_ENTRY_ALLOW, 0, mask, sid}; }
inline Ace Deny(std::uint32_t mask, const std::string& sid) { return {VCAM_ENTRY_DENY, 0, mask, sid}; }
// A label entry: S-1-16-level with the policy as its mask.
inline Ace Label(std::uint32_t level, std::uint32_t policy) {
    return {VCAM_ENTRY_MANDATORY_LABEL, 0, policy, "S-1-16-" + std::to_string(level)};
}

// An access list of revision 2 with the entries in order.
inline Bytes AclBytes(const std::vector<Ace>& aces) {
    Bytes body;
    for (const Ace& ace : aces) {
        const Bytes sid = SidBytes(ace.sid);
        body.push_back(ace.type);
        body.push_back(ace.flags);
        PutU16(body, static_cast<std::uint32_t>(8 + sid.size()));
        PutU32(body, ace.mask);
        body.insert(body.end(), sid.begin(), sid.end());
    }
    Bytes acl = {2, 0};
    PutU16(acl, static_cast<std::uint32_t>(8 + body.size()));
    PutU16(acl, static_cast<std::uint32_t>(aces.size()));
    PutU16(acl, 0);
    acl.insert(acl.end(), body.begin(), body.end());
    return acl;
}

inline VcamAccessList AccessList(const std::vector<Ace>& aces) {
    VcamAccessList list{};
    const Bytes bytes = AclBytes(aces);
    vcam_parse_access_list(bytes.data(), bytes.size(), &list);
    return list;
}

struct Descriptor {
    std::optional<std::string> owner;
    VcamDaclKind dacl = VCAM_DACL_LIST;
    std::vector<Ace> access;
    std::optional<std::vector<Ace>> system;  // the system access list (labels), when present
};

// The self-relative form: the header, then the owner, the system access list and the access list.
inline Bytes DescriptorBytes(const Descriptor& d) {
    Bytes out = {1, 0, 0, 0};
    std::uint32_t control = 0x8000;
    if (d.dacl != VCAM_DACL_ABSENT) control |= 0x0004;
    if (d.system) control |= 0x0010;
    out[2] = static_cast<std::uint8_t>(control);
    out[3] = static_cast<std::uint8_t>(control >> 8);
    out.resize(20, 0);
    if (d.owner) {
        SetU32(out, 4, static_cast<std::uint32_t>(out.size()));
        const Bytes sid = SidBytes(*d.owner);
        out.insert(out.end(), sid.begin(), sid.end());
    }
    if (d.system) {
        SetU32(out, 12, static_cast<std::uint32_t>(out.size()));
        const Bytes acl = AclBytes(*d.system);
        out.insert(out.end(), acl.begin(), acl.end());
    }
    if (d.dacl == VCAM_DACL_LIST) {
        SetU32(out, 16, static_cast<std::uint32_t>(out.size()));
        const Bytes acl = AclBytes(d.access);
        out.insert(out.end(), acl.begin(), acl.end());
    }
    return out;
}

inline VcamSecurityFacts Facts(const Descriptor& d) {
    VcamSecurityFacts facts{};
    const Bytes bytes = DescriptorBytes(d);
    vcam_parse_security_descriptor(bytes.data(), bytes.size(), &facts);
    return facts;
}

}  // namespace VcamTest

#endif
