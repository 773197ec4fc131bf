#include "camera/feed_trust.h"

#include "camera/feed_trust_rules.h"
#include "sdk/trust/feed_object.h"

bool FeedSecurityIsTrusted(HANDLE mapping) {
    // About 2.5 KB: read at every open only, never per frame of a feed that is open.
    VcamSecurityFacts facts;
    return vcam_read_object_security(mapping, &facts) &&
           JudgeFeedSecurity(facts, vcam_process_integrity()) == FeedSecurityVerdict::Trusted;
}
