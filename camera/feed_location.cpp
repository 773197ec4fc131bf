/*
 * The two Locate functions choose a place from session numbers alone, and FeedObjectName turns
 * that place into the name to open.
 */
#include "camera/feed_location.h"

#include "sdk/vcam_feed_format.h"

FeedLocation LocateOwnSessionFeed(std::uint32_t processSession) {
    return FeedLocation{processSession != 0 ? FeedLocation::Place::OwnSession : FeedLocation::Place::Nowhere, 0};
}

FeedLocation LocateUserFeed(std::uint32_t consoleSession, const std::vector<SessionOfUser>& sessions) {
    const SessionOfUser* chosen = nullptr;
    for (const SessionOfUser& session : sessions) {
        if (!session.isUser) continue;
        // Ends the search even when a candidate was already chosen, and does not ask for the
        // active flag.
        if (session.id == consoleSession) return FeedLocation{FeedLocation::Place::OtherSession, session.id};
        // List order does not matter: with active sessions 5 and 3 and neither at the console, 3
        // is kept.
        if (session.active && (chosen == nullptr || session.id < chosen->id)) chosen = &session;
    }
    if (chosen == nullptr) return FeedLocation{FeedLocation::Place::Nowhere, 0};
    return FeedLocation{FeedLocation::Place::OtherSession, chosen->id};
}

std::wstring FeedObjectName(const FeedLocation& location) {
    switch (location.place) {
        case FeedLocation::Place::OwnSession: return VCAM_FEED_NAME;
        case FeedLocation::Place::OtherSession:
            // The last two literals are joined at compile time, so VCAM_FEED_NAME must stay a
            // string literal macro.
            return L"Session\\" + std::to_wstring(location.session) + L"\\" VCAM_FEED_NAME;
        default: return std::wstring();
    }
}
