#include "camera/feed_location.h"

#include <gtest/gtest.h>

namespace {

using Place = FeedLocation::Place;

TEST(FeedLocation, NamesTheFeedInTheSessionTheReaderCanSee) {
    const struct {
        const char* name;
        std::uint32_t processSession;
        std::uint32_t consoleSession;
        const wchar_t* objectName;
        Place place;
        std::uint32_t session;
    } cases[] = {
        {"a service in session 0, the user at the console in session 1", 0, 1,
         L"Session\\1\\ParvolkCloudVirtualCamera", Place::OtherSession, 1},
        {"a service, the console's session number has many digits", 0, 4000000000u,
         L"Session\\4000000000\\ParvolkCloudVirtualCamera", Place::OtherSession, 4000000000u},
        {"an application in the console's session", 1, 1, L"ParvolkCloudVirtualCamera", Place::OwnSession, 0},
        {"an application in a remote session while another is at the console", 3, 1,
         L"ParvolkCloudVirtualCamera", Place::OwnSession, 0},
        {"an application while no session is at the console", 2, kNoConsoleSession, L"ParvolkCloudVirtualCamera",
         Place::OwnSession, 0},
        {"session 0 at the console itself", 0, 0, L"ParvolkCloudVirtualCamera", Place::OwnSession, 0},
        {"a service while no session is at the console", 0, kNoConsoleSession, L"", Place::Nowhere, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedLocation location = LocateSessionFeed(c.processSession, c.consoleSession);
        EXPECT_EQ(FeedObjectName(location), c.objectName);
        EXPECT_EQ(location.place, c.place);
        if (c.place == Place::OtherSession) {
            EXPECT_EQ(location.session, c.session);
        }
    }
}

// A reader lets go of a feed it holds when the location moves: only another session is another place.
TEST(FeedLocation, OnlyAnotherSessionIsAnotherPlace) {
    const FeedLocation own{Place::OwnSession, 0}, ownAgain{Place::OwnSession, 7}, one{Place::OtherSession, 1},
        two{Place::OtherSession, 2}, nowhere{Place::Nowhere, 0};
    EXPECT_EQ(own, ownAgain);
    EXPECT_NE(one, two);
    EXPECT_NE(one, own);
    EXPECT_NE(nowhere, own);
    EXPECT_EQ(one, (FeedLocation{Place::OtherSession, 1}));
}

}  // namespace
