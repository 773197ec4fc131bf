#include "camera/feed_location.h"

#include <gtest/gtest.h>

namespace {

using Place = FeedLocation::Place;

TEST(FeedLocation, TheObjectNameNamesTheFeedInTheSessionTheReaderCanSee) {
    EXPECT_EQ(FeedObjectName({Place::OwnSession, 0}), L"ParvolkCloudVirtualCamera");
    EXPECT_EQ(FeedObjectName({Place::OtherSession, 1}), L"Session\\1\\ParvolkCloudVirtualCamera");
    EXPECT_EQ(FeedObjectName({Place::OtherSession, 4000000000u}), L"Session\\4000000000\\ParvolkCloudVirtualCamera");
    EXPECT_EQ(FeedObjectName({Place::Nowhere, 0}), L"");
}

// The media source's own class serves no user in particular.
TEST(FeedLocation, TheCamerasOwnClassShowsAFeedOnlyInTheSessionOfItsProcess) {
    EXPECT_EQ(LocateOwnSessionFeed(1).place, Place::OwnSession) << "an application that made the source itself";
    EXPECT_EQ(LocateOwnSessionFeed(7).place, Place::OwnSession) << "one in a remote session";
    EXPECT_EQ(LocateOwnSessionFeed(0).place, Place::Nowhere) << "the Frame Server, for any user's application";
}

TEST(FeedLocation, AUsersCameraShowsTheFeedOfASessionWhereThatUserIsPresent) {
    const std::uint32_t none = kNoConsoleSession;
    const struct {
        const char* name;
        std::uint32_t console;
        std::vector<SessionOfUser> sessions;  // id, active, the camera's user
        FeedLocation expected;
    } cases[] = {
        {"the user at the console", 1, {{0, false, false}, {1, true, true}}, {Place::OtherSession, 1}},
        {"another user at the console, the user switched away", 2,
         {{0, false, false}, {1, false, true}, {2, true, false}}, {Place::Nowhere, 0}},
        {"the user in a remote session, another at the console", 2,
         {{1, false, false}, {2, true, false}, {3, true, true}}, {Place::OtherSession, 3}},
        {"the user in two remote sessions: the lower number", 1,
         {{1, true, false}, {9, true, true}, {4, true, true}}, {Place::OtherSession, 4}},
        {"the user at the console and in a remote session: the console's", 5,
         {{2, true, true}, {5, true, true}}, {Place::OtherSession, 5}},
        {"nobody at the console, the user remote", none, {{1, false, false}, {3, true, true}}, {Place::OtherSession, 3}},
        {"nobody at the console, the user's session disconnected", none, {{1, false, true}}, {Place::Nowhere, 0}},
        {"the console's session is not listed (it changed meanwhile)", 6, {{1, true, false}}, {Place::Nowhere, 0}},
        {"no sessions listed", 1, {}, {Place::Nowhere, 0}},
        {"a console session number with many digits", 4000000000u, {{4000000000u, true, true}},
         {Place::OtherSession, 4000000000u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedLocation location = LocateUserFeed(c.console, c.sessions);
        EXPECT_EQ(location.place, c.expected.place);
        EXPECT_EQ(location, c.expected);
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
