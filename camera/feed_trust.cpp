#include "camera/feed_trust.h"

#include "camera/feed_trust_rules.h"
#include "sdk/trust/feed_object.h"

namespace {

bool Trusted(HANDLE object, FeedSecurityVerdict (*judge)(const VcamSecurityFacts&, std::uint32_t)) {
    // About 2.5 KB: read at every open only, never per frame of a feed that is open.
    VcamSecurityFacts facts;
    return vcam_read_object_security(object, &facts) &&
           judge(facts, vcam_process_integrity()) == FeedSecurityVerdict::Trusted;
}

}  // namespace

bool FeedSecurityIsTrusted(HANDLE mapping) { return Trusted(mapping, JudgeFeedSecurity); }

bool SignalSecurityIsTrusted(HANDLE event) { return Trusted(event, JudgeSignalSecurity); }
