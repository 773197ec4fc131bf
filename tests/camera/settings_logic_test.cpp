// The settings file's text, the usability rule for settings, and the path rules of the host test and
// the module directory.
#include <gtest/gtest.h>

#include <string>

#include "camera/camera_settings.h"
#include "camera/module_paths.h"
#include "camera/settings_text.h"
#include "tests/camera/refusal_case.h"

namespace {

// Table-driven checks of how the text of a settings file becomes camera settings. One shared table
// of texts runs through two tests: the first looks at the bare parse, the second at the judgement
// that also demands offerable values, so a row added to the table is checked both ways. A separate
// list pins the position and wording of refusals. The remaining tests fix how positions are
// counted, the defaults, the limits for usable and for offerable settings, and which program paths
// count as the producer's.
struct TextCase {
    const char* name;
    std::string text;
    bool parses;
    CameraSettings expected;
};

// Pads a text so that a chosen byte falls on the 127-byte limit: the triple 1280-720-333333 has 15
// bytes, so 112 blanks make it end exactly at byte 127, and 113 cut its last digit, leaving 33333.
std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Three spellings here matter. Literals are split after \xBF and \0 because the digits that follow
// would otherwise join the escape. Texts with a zero byte pass their length, 16, since a plain
// literal would end at that byte. The smallest values are written as a subtraction because
// 2147483648 and 9223372036854775808 do not fit the signed type before the minus is applied.
const TextCase kTextCases[] = {
    {"plain triple", "1280-720-333333", true, {1280, 720, 333333}},
    {"line break after the triple", "640-480-666666\n", true, {640, 480, 666666}},
    {"blank between hyphen and number", "1280-720- 333333", true, {1280, 720, 333333}},
    {"white space before every number", " \t\r\n1280-\v720-\f\n333333", true, {1280, 720, 333333}},
    {"text after the third number", "1280-720-333333 fps, -99", true, {1280, 720, 333333}},
    {"leading zeros", "01280-0720-0333333", true, {1280, 720, 333333}},
    {"plus sign", "+1280-+720-+333333", true, {1280, 720, 333333}},
    {"minus sign negates", "-1280--720--333333", true, {-1280, -720, -333333}},
    {"zeros parse", "0-0-0", true, {0, 0, 0}},
    {"digits stop at a letter", "1280-720-0x10", true, {1280, 720, 0}},
    {"largest fields", "2147483647-2147483647-9223372036854775807", true,
     {2147483647, 2147483647, 9223372036854775807LL}},
    {"smallest fields", "-2147483648-0--9223372036854775808", true,
     {-2147483647 - 1, 0, -9223372036854775807LL - 1}},

    {"empty", "", false, {}},
    {"two numbers", "1280-720", false, {}},
    {"two numbers and a hyphen", "1280-720-", false, {}},
    {"x instead of hyphen", "1280x720-333333", false, {}},
    {"blank before a hyphen", "1280 -720-333333", false, {}},
    {"byte-order mark", "\xEF\xBB\xBF" "1280-720-333333", false, {}},
    {"sign without digits", "1280-720-+ 333333", false, {}},
    {"width above 32-bit signed range", "2147483648-720-333333", false, {}},
    {"width below 32-bit signed range", "-2147483649-720-333333", false, {}},
    {"width beyond 32-bit unsigned range", "4294967296-720-333333", false, {}},
    {"height beyond any range", "1280-99999999999999999999999-333333", false, {}},
    {"interval above 64-bit signed range", "1280-720-9223372036854775808", false, {}},
    {"interval beyond 64-bit unsigned range", "1280-720-18446744073709551616", false, {}},
    {"zero byte ends the text", std::string("1280-720\0-333333", 16), false, {}},
    {"zero byte ends a number", std::string("1280-720-33\0" "3333", 16), true, {1280, 720, 33}},

    // Only the first 127 bytes count.
    {"triple ending at byte 127", Spaces(112) + "1280-720-333333", true, {1280, 720, 333333}},
    {"interval cut at byte 127", Spaces(113) + "1280-720-333333", true, {1280, 720, 33333}},
    {"second hyphen beyond byte 127", Spaces(119) + "1280-720-333333", false, {}},
    {"300 bytes starting with a triple", "1280-720-333333\n" + std::string(284, '7'), true,
     {1280, 720, 333333}},
    {"digits running on past byte 127", "1280-720-" + std::string(291, '1'), false, {}},
};

// Parsing alone judges syntax and integer range, not sense: zero, negative and huge sides all
// parse here and are left for the judgement to refuse.
TEST(SettingsText, ParsesLikeFormattedInput) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseCameraSettingsText(c.text);
        // This must be an ASSERT: the lines below dereference parsed, which is empty for a refused
        // text. A mismatch also ends the test, so later rows do not run.
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (c.parses) {
            EXPECT_EQ(parsed->width, c.expected.width);
            EXPECT_EQ(parsed->height, c.expected.height);
            EXPECT_EQ(parsed->frameInterval, c.expected.frameInterval);
        }
    }
}

// What a person is told about a settings file the camera does not use: where reading stopped, or
// where the number out of range begins, and what was wrong.
TEST(SettingsText, SaysWhereAndWhyAFileIsNotUsed) {
    const RefusalCase cases[] = {
        {"", 1, 1, "expected the width (a decimal number), found the end of the text"},
        {"1280x720-333333", 1, 5, "expected '-' right after the width, found 'x'"},
        {"1280 -720-333333", 1, 5, "expected '-' right after the width, found a blank"},
        {"1280-720", 1, 9, "expected '-' right after the height, found the end of the text"},
        {"1280-720-", 1, 10, "expected the frame interval (a decimal number), found the end of the text"},
        {"1280-720-\n\nfast", 3, 1, "expected the frame interval (a decimal number), found 'f'"},
        {"\xEF\xBB\xBF" "1280-720-333333", 1, 1, "byte-order mark"},
        {"\xE9" "1280-720-333333", 1, 1, "found byte 0xE9"},
        {std::string("1280-720\0-333333", 16), 1, 9, "found a zero byte, where the text ends"},
        {std::string(119, ' ') + "1280-720-333333", 1, 128, "found the end of the 127 bytes that are read"},
        {"16384-16384-333333", 1, 1, "the width 16384 is above 4096, the largest side the camera offers"},
        {"1280-4098-333333", 1, 6, "the height 4098 is above 4096"},
        {"1281-720-333333", 1, 1, "the width 1281 is odd"},
        {"0-720-333333", 1, 1, "the width 0 is below 2"},
        {"1280--720-333333", 1, 6, "the height -720 is below 2"},
        {"1280-720-5000", 1, 10, "the frame interval 5000 is outside 10000 to 100000000"},
        {"1280-720-\n  0", 2, 3, "the frame interval 0 is outside"},
        {"4294967296-720-333333", 1, 1, "the width 4294967296 is out of range"},
        {"1280-720-99999999999999999999", 1, 10, "the frame interval beyond 18446744073709551615 is out of range"},
    };
    // Turns the verdict into what the helper takes: no value means the text was accepted. The
    // refusal is read only when there are no settings.
    ExpectEachRefused(cases, [](std::string_view text) -> std::optional<TextRefusal> {
        const SettingsTextVerdict verdict = JudgeCameraSettingsText(text);
        if (verdict.settings) return std::nullopt;
        return verdict.refusal;
    });
}

TEST(SettingsText, UsesWhatItReadsWhenTheCameraMayOfferIt) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        const SettingsTextVerdict verdict = JudgeCameraSettingsText(c.text);
        // The order matters: a row that does not parse has {} as its expected value, which means
        // the default settings, and those are offerable. Without c.parses first, every such row
        // would be expected to succeed.
        const bool offerable = c.parses && IsOfferableCameraSettings(c.expected);
        ASSERT_EQ(verdict.settings.has_value(), offerable);
        if (offerable) {
            EXPECT_EQ(*verdict.settings, c.expected);
        } else {
            // A refusal of a text has to carry a reason and a real position; 0 would mean that the
            // line or column is unknown.
            EXPECT_FALSE(verdict.refusal.reason.empty());
            EXPECT_GE(verdict.refusal.line, 1);
            EXPECT_GE(verdict.refusal.column, 1);
        }
    }
    // Both upper limits are inclusive. The parentheses keep the macro from splitting the braced
    // list at its commas.
    EXPECT_EQ(*JudgeCameraSettingsText("4096-4096-100000000").settings, (CameraSettings{4096, 4096, 100000000}));
}

TEST(TextRefusal, CountsLinesAndColumnsInBytes) {
    EXPECT_EQ(DescribeTextRefusal(RefusalAt("ab\ncd\nef", 7, "x")), "line 3, column 2: x");
    // An offset past the end is held to the end, here just after the b.
    EXPECT_EQ(DescribeTextRefusal(RefusalAt("ab", 99, "x")), "line 1, column 3: x");
    // A column of 0 leaves the column out of the text, and a line of 0 leaves out the position
    // altogether.
    EXPECT_EQ(DescribeTextRefusal(TextRefusal{2, 0, "y"}), "line 2: y");
    EXPECT_EQ(DescribeTextRefusal(TextRefusal{0, 0, "z"}), "z");
}

// The interval counts units of 100 ns, so 10000000 / 333333 gives about 30 frames per second.
TEST(CameraSettings, DefaultsAre1080pAt30Fps) {
    const CameraSettings defaults;
    EXPECT_EQ(defaults.width, 1920);
    EXPECT_EQ(defaults.height, 1080);
    EXPECT_EQ(defaults.frameInterval, 333333);
    EXPECT_TRUE(IsUsableCameraSettings(defaults));
}

TEST(CameraSettings, OnlySettingsThatDescribeAVideoFormatAreUsable) {
    struct Case {
        CameraSettings settings;
        bool usable;
    };
    // Usable means even sides from 2 to kMaxFrameDimension and an interval from kMinFrameInterval
    // to kMaxFrameInterval, ends included. Each refused row breaks a single rule; the oversized
    // sides add 2 rather than 1 to stay even, so that only the upper limit can refuse them.
    const Case cases[] = {
        {{1280, 720, 333333}, true},
        {{2, 2, kMinFrameInterval}, true},
        {{kMaxFrameDimension, kMaxFrameDimension, kMaxFrameInterval}, true},
        {{1280, 720, kMinFrameInterval - 1}, false},
        {{1280, 720, 1}, false},
        {{0, 720, 333333}, false},
        {{1280, 0, 333333}, false},
        {{-1280, 720, 333333}, false},
        {{1280, -720, 333333}, false},
        {{kMaxFrameDimension + 2, 720, 333333}, false},
        {{1280, kMaxFrameDimension + 2, 333333}, false},
        {{2147483646, 2, 333333}, false},
        {{1281, 720, 333333}, false},
        {{1280, 721, 333333}, false},
        {{1280, 720, 0}, false},
        {{1280, 720, -333333}, false},
        {{1280, 720, kMaxFrameInterval + 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings.width << " x " << c.settings.height << " at "
                                        << c.settings.frameInterval);
        EXPECT_EQ(IsUsableCameraSettings(c.settings), c.usable);
    }
}

TEST(CameraSettings, OnlySidesUpTo4096AreOffered) {
    struct Case {
        CameraSettings settings;
        bool offerable;
    };
    // Offering keeps the evenness and interval rules and lowers the largest side to 4096. 4098 is
    // even, so its refusal comes from that limit alone.
    const Case cases[] = {
        {{4096, 4096, 333333}, true},
        {{2, 2, kMinFrameInterval}, true},
        {{4098, 720, 333333}, false},
        {{1280, 4098, 333333}, false},
        {{kMaxFrameDimension, kMaxFrameDimension, 333333}, false},  // usable in a feed, never offered
        {{1281, 720, 333333}, false},
        {{1280, 720, kMaxFrameInterval + 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings.width << " x " << c.settings.height << " at "
                                        << c.settings.frameInterval);
        EXPECT_EQ(IsOfferableCameraSettings(c.settings), c.offerable);
    }
}

TEST(ModulePaths, ProducerHostIsAnySubstringOfThePathCaseSensitive) {
    struct Case {
        const wchar_t* path;
        bool producer;
    };
    // The match covers the whole path, not just the file name: x.exe counts because its directory
    // contains parvolk-qt-demo.exe. Changing the case of a single letter is enough to miss.
    const Case cases[] = {
        {L"E:\\Apps\\vostrelan.exe", true},
        {L"E:\\Apps\\Vostrelan.exe", false},
        {L"D:\\parvolk-qt-demo.exe.bak\\x.exe", true},
        {L"C:\\Program Files\\Parvolk\\parvolk-qt-demo.exe", true},
        {L"C:\\Program Files\\Parvolk\\PARVOLK-QT-DEMO.EXE", false},
        {L"C:\\vostrelan.ex", false},
        {L"C:\\windows\\system32\\ffmpeg.exe", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        // On failure the path's length identifies the row. Rows of equal length differ only in
        // case and expect opposite results, so the expected value tells them apart.
        EXPECT_EQ(IsProducerHostPath(c.path), c.producer) << std::wstring(c.path).size();
    }
}

}  // namespace
