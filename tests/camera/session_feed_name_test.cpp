/*
 * Feeds pairs of session numbers, the process's own and the console's, to LocateSessionFeed and
 * checks the location it returns. Each row of the table is one pair with the expected object name,
 * flag and session, and a single loop compares all three. No feed or real session is needed,
 * because both numbers are passed in.
 */
#include "camera/session_feed_name.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionFeedName, NamesTheFeedInTheSessionTheReaderCanSee) {
    const struct {
        const char* name;
        std::uint32_t processSession;
        std::uint32_t consoleSession;
        // An empty name is the answer when session 0 has no console session to look in; 0 and 1
        // give "Session\1\" before the plain name.
        const wchar_t* objectName;
        bool otherSession;
        std::uint32_t session;
    } cases[] = {
        {"a service in session 0, the user at the console in session 1", 0, 1,
         L"Session\\1\\ParvolkCloudVirtualCamera", true, 1},
        {"a service, the console's session number has many digits", 0, 4000000000u,
         L"Session\\4000000000\\ParvolkCloudVirtualCamera", true, 4000000000u},
        {"an application in the console's session", 1, 1, L"ParvolkCloudVirtualCamera", false, 0},
        {"an application in a remote session while another is at the console", 3, 1,
         L"ParvolkCloudVirtualCamera", false, 0},
        {"an application while no session is at the console", 2, kNoConsoleSession, L"ParvolkCloudVirtualCamera",
         false, 0},
        {"session 0 at the console itself", 0, 0, L"ParvolkCloudVirtualCamera", false, 0},
        {"a service while no session is at the console", 0, kNoConsoleSession, L"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionFeedLocation location = LocateSessionFeed(c.processSession, c.consoleSession);
        EXPECT_EQ(location.objectName, c.objectName);
        EXPECT_EQ(location.otherSession, c.otherSession);
        EXPECT_EQ(location.session, c.session);
    }
}

}  // namespace
