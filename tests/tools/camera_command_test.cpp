/*
 * Checks the camera tool's command-line parsing, its help text and its decision whether Windows
 * can have the camera, by calling the functions directly without starting the tool. Two of the
 * tests run through tables whose rows give the input and the expected result, with a trace naming
 * the row that failed. Availability is checked in two steps: the decision made from plain values,
 * then the message built from that decision and the build number.
 */
#include "tools/camera/camera_command.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraCommand, TakesExactlyOneActionAndRefusesEverythingElse) {
    // A row with an error has only its error text compared, so the Help in its action column is
    // not checked. Rows that leave user out expect an empty one.
    const struct {
        std::vector<std::string> arguments;
        CameraAction action;
        const char* error;  // part of the error, or nullptr for none
        const char* user = "";
    } cases[] = {
        {{"--install"}, CameraAction::Install, nullptr},
        {{"--remove"}, CameraAction::Remove, nullptr},
        {{"--status"}, CameraAction::Status, nullptr},
        {{"--help"}, CameraAction::Help, nullptr},
        {{"-h"}, CameraAction::Help, nullptr},
        {{"/?"}, CameraAction::Help, nullptr},
        {{}, CameraAction::Help, "say what to do"},
        {{"--install", "--remove"}, CameraAction::Help, "give one of"},
        {{"--install", "--install"}, CameraAction::Help, "give one of"},
        {{"--help", "--status"}, CameraAction::Help, "give one of"},
        {{"--instal"}, CameraAction::Help, "unknown option \"--instal\""},
        {{"--install", "extra"}, CameraAction::Help, "unknown option \"extra\""},
        {{"--status", "--json"}, CameraAction::Status, nullptr},
        {{"--json", "--status"}, CameraAction::Status, nullptr},
        {{"--install", "--json"}, CameraAction::Help, "--json goes with --status"},
        {{"--json"}, CameraAction::Help, "say what to do"},
        {{"--set", "aspect=fit", "mirror=on"}, CameraAction::Set, nullptr},
        {{"--set"}, CameraAction::Help, "--set needs NAME=VALUE"},
        {{"--set", "aspect", "fit"}, CameraAction::Help, "\"aspect\" is no NAME=VALUE for --set"},
        {{"--status", "--set", "aspect=fit"}, CameraAction::Help, "give one of"},
        {{"--set", "aspect=fit", "--status"}, CameraAction::Help, "\"--status\" is no NAME=VALUE for --set"},
        {{"--setup", "--json"}, CameraAction::Help, "--json goes with --status"},
        {{"install"}, CameraAction::Help, "unknown option \"install\""},
        {{"--INSTALL"}, CameraAction::Help, "unknown option"},
        {{"--setup"}, CameraAction::Setup, nullptr},
        {{"--teardown"}, CameraAction::Teardown, nullptr},
        {{"--add-user", "CONTOSO\\ana"}, CameraAction::AddUser, nullptr, "CONTOSO\\ana"},
        {{"--remove-user", "ana"}, CameraAction::RemoveUser, nullptr, "ana"},
        {{"--add-user"}, CameraAction::Help, "--add-user needs the account's name"},
        {{"--add-user", ""}, CameraAction::Help, "needs the account's name"},
        {{"--remove-user", "--setup"}, CameraAction::Help, "--remove-user needs the account's name"},
        {{"--add-user", "ana", "--setup"}, CameraAction::Help, "give one of"},
        {{"--install", "ana"}, CameraAction::Help, "unknown option \"ana\""},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined arguments name the row in a failure and also tell below whether --json was
        // given, in either position: "--json --status " and "--status --json " both expect json to
        // be true.
        for (const auto& argument : c.arguments) joined += argument + " ";
        SCOPED_TRACE(joined);
        const CameraCommand command = ParseCameraCommand(c.arguments);
        if (c.error == nullptr) {
            EXPECT_EQ(command.error, "");
            EXPECT_EQ(command.action, c.action);
            EXPECT_EQ(command.user, c.user);
            EXPECT_EQ(command.json, joined.find("--json") != std::string::npos);
            if (c.action == CameraAction::Set) {
                // Set has a single accepted row, so its two assignments are written out here, in
                // command-line order. Another accepted --set row would need its own expected list.
                EXPECT_EQ(command.assignments, (std::vector<std::string>{"aspect=fit", "mirror=on"}));
            }
        } else {
            // The table holds only a part of each error. As no part is empty, a command that was
            // wrongly accepted, with an empty error, fails here too.
            EXPECT_NE(command.error.find(c.error), std::string::npos) << command.error;
        }
    }
}

TEST(CameraCommand, HelpListsEveryOptionAndExitCode) {
    const std::string usage = CameraUsage();
    for (const char* option : {"--install", "--remove", "--status", "--json", "--set", "--help", "--add-user NAME",
                               "--remove-user NAME", "--setup", "--teardown", "aspect", "mirror", "scaling", "size",
                               "fps"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Walks each number from kCameraDone to kCameraAttention, so the exit codes between them must
    // be consecutive and each must have a line in the help. Code 3, for example, has to stand
    // after a line break and two spaces and be followed by two more, so a 3 elsewhere in the text
    // does not count.
    for (int code = kCameraDone; code <= kCameraAttention; ++code) {
        EXPECT_NE(usage.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
    }
}

TEST(CameraAvailability, NeedsWindows11AndThenTheCallAndTheType) {
    // The rows fix which reason wins when several apply. Build 7601 lacks everything, yet the
    // build is what is reported; build 22621 with all three flags false reports the library, not
    // the call or the type. Build 22000 is the first that passes, and an unknown build, given as
    // 0, counts as too old.
    const struct {
        const char* name;
        std::uint32_t build;
        bool library, call, type;
        Availability expected;
        const char* message;
    } cases[] = {
        {"Windows 10 22H2", 19045, true, true, true, Availability::BeforeWindows11, "this is build 19045"},
        {"Windows 7", 7601, false, false, false, Availability::BeforeWindows11, "build 22000 or later"},
        {"the first Windows 11", 22000, true, true, true, Availability::Available, ""},
        {"Windows 11 24H2", 26100, true, true, true, Availability::Available, ""},
        {"Windows 11 without the library", 22621, false, false, false, Availability::LibraryMissing,
         "no mfsensorgroup.dll"},
        {"Windows 11 whose library lacks the call", 22621, true, false, true, Availability::CallMissing,
         "lacks MFCreateVirtualCamera"},
        {"Windows 11 where the type is not supported", 22621, true, true, false, Availability::TypeUnsupported,
         "does not support software cameras"},
        {"no build known", 0, true, true, true, Availability::BeforeWindows11, "this is build 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Availability availability = DecideAvailability(c.build, c.library, c.call, c.type);
        EXPECT_EQ(availability, c.expected);
        const std::string message = AvailabilityMessage(availability, c.build);
        // An available camera must give no message at all. This needs its own comparison, because
        // searching for an empty text would succeed in whatever message came back.
        if (*c.message == '\0') {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // Whatever the reason, the message must also tell the user that the DirectShow camera
            // is unaffected.
            EXPECT_NE(message.find("The DirectShow camera works as before."), std::string::npos) << message;
        }
    }
}

}  // namespace
