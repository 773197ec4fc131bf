// The options file as people write it and vcam-camera --set writes it: what it says, and for a
// file the camera does not use, where and why; the file's own text read back as the same options.
#include <gtest/gtest.h>

#include <string>

#include "camera/options_text.h"
#include "tests/camera/refusal_case.h"

namespace {

// Checks the options text from both ends: what reading it yields and what writing it produces.
// JudgeOptionsText gives a verdict that holds either options or a refusal with a line, a column
// and a reason, and the tests compare it with values built by the helper below. OptionsFileText
// output is fed back through JudgeOptionsText to show that nothing is lost, and SetOption changes
// one option in place. A size of 0x0 and a default rate stand for options that were not given.
CameraOptions Options(ScaleAspect aspect, bool mirror, ScaleFilter filter, std::int32_t width = 0,
                      std::int32_t height = 0, OptionsRate rate = {}) {
    CameraOptions options;
    options.picture.aspect = aspect;
    options.picture.mirror = mirror;
    options.picture.filter = filter;
    options.width = width;
    options.height = height;
    options.rate = rate;
    return options;
}

// No format is set here, and the picture part is stretch, not mirrored and nearest, so a text that
// sets nothing must compare equal to it.
const CameraOptions kDefaults;

TEST(OptionsText, ReadsWhatPeopleWrite) {
    struct Case {
        const char* name;
        std::string text;
        CameraOptions expected;
    };
    // Each text names only some options; the rest must come out as in kDefaults. Rates are kept as
    // exact fractions in lowest terms: 29.97 becomes 2997/100, 30.0 becomes 30/1 rather than
    // 300/10, and 0.1 becomes 1/10. The sizes and rates at the edge of the range, 4096x4096, 0.1
    // and 1000, are still accepted.
    const Case cases[] = {
        {"empty", "", kDefaults},
        {"comments and blank lines", "# my camera\n\n   \n\t# more\n", kDefaults},
        {"every picture option",
         "aspect = fit\nmirror = on\nscaling = smooth\n",
         Options(ScaleAspect::Fit, true, ScaleFilter::Smooth)},
        {"any case, no blanks, CR LF", "ASPECT=Fill\r\nMirror=OFF\r\n", Options(ScaleAspect::Fill, false, ScaleFilter::Nearest)},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "mirror=on", Options(ScaleAspect::Stretch, true, ScaleFilter::Nearest)},
        {"a comment behind a value, blanks in a size", "  size = 1280 x 720  # the meeting size",
         Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 1280, 720)},
        {"the largest size", "size=4096x4096", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 4096, 4096)},
        {"a decimal rate", "fps = 29.97", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {2997, 100})},
        {"a ratio", "fps = 30000/1001", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {30000, 1001})},
        {"a rate in lowest terms", "fps = 30.0", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {30, 1})},
        {"the slowest rate", "fps = 0.1", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {1, 10})},
        {"the fastest rate", "fps = 1000", Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {1000, 1})},
        {"no line break at the end", "scaling = smooth", Options(ScaleAspect::Stretch, false, ScaleFilter::Smooth)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionsTextVerdict verdict = JudgeOptionsText(c.text);
        // This must be an ASSERT: the next line dereferences the optional, which is undefined when
        // the text was refused. A failure ends the whole test, so later cases do not run.
        ASSERT_TRUE(verdict.options.has_value()) << DescribeTextRefusal(verdict.refusal);
        EXPECT_TRUE(*verdict.options == c.expected) << DescribeOptions(*verdict.options);
    }
}

TEST(OptionsText, SaysWhereAndWhyAFileIsNotUsed) {
    // Line and column count from 1 and point at the offending part: in "aspect = fitt" the value
    // starts at column 10, and in "aspect =" the missing value is reported at column 9, just past
    // the end. A byte-order mark does not shift the column. Ten digits still read as a number and
    // fail on range, while eleven are no number at all. The zero-byte case passes its length, 13,
    // because a string built from the bare literal would stop at the zero. A file that is too long
    // has no place to point at, hence 0, 0.
    const RefusalCase cases[] = {
        {"aspect fit", 1, 1, "expected NAME = VALUE, e.g. aspect = fit"},
        {"aspekt = fit", 1, 1, "unknown option \"aspekt\": the options are aspect, mirror, scaling, size and fps"},
        {"= fit", 1, 1, "no option name before '='"},
        {"aspect = fitt", 1, 10, "\"fitt\" is no aspect: stretch, fit or fill"},
        {"mirror = yes", 1, 10, "\"yes\" is no mirror setting: off or on"},
        {"scaling =   bicubic ", 1, 13, "\"bicubic\" is no scaling: nearest or smooth"},
        {"aspect =", 1, 9, "no value for aspect"},
        {"\n\naspect = fit\nmirror=on\n  aspect = fill", 5, 3, "aspect is given again (first on line 3)"},
        {"size = 1281x720", 1, 8, "the size 1281x720 cannot be offered: width and height must be even, 2 to 4096"},
        {"size = 8192x8192", 1, 8, "the size 8192x8192 cannot be offered"},
        {"size = 0x0", 1, 8, "the size 0x0 cannot be offered"},
        {"size = 1280*720", 1, 8, "\"1280*720\" is no size: give WIDTHxHEIGHT"},
        {"size = 1280x720x3", 1, 8, "is no size"},
        {"size = 12345678901x2", 1, 8, "is no size"},
        {"size = 1234567890x2", 1, 8, "the size 1234567890x2 cannot be offered"},
        {"fps = 0", 1, 7, "the frame rate \"0\" is outside 0.1 to 1000"},
        {"fps = 0.09", 1, 7, "is outside 0.1 to 1000"},
        {"fps = 2000", 1, 7, "is outside 0.1 to 1000"},
        {"fps = 1/0", 1, 7, "is outside 0.1 to 1000"},
        {"fps = 30fps", 1, 7, "\"30fps\" is no frame rate"},
        {"fps = .5", 1, 7, "is no frame rate"},
        {"fps = 12345678901", 1, 7, "is no frame rate"},
        {"\xEF\xBB\xBF" "aspekt = fit", 1, 1, "unknown option"},
        {"aspect = fit\n\xFF\xFE", 2, 1, "expected NAME = VALUE"},
        {"\xFF\xFE" "a\0s\0", 1, 1, "UTF-16 text (\"Unicode\" in Notepad): save it as UTF-8"},
        {std::string("aspect = fit\0", 13), 1, 13, "the file holds a zero byte: it is not plain text"},
        {std::string(5000, '#'), 0, 0, "the file holds 5000 bytes, more than the 4096 an options file may hold"},
    };
    ExpectEachRefused(cases, [](std::string_view text) -> std::optional<TextRefusal> {
        const OptionsTextVerdict verdict = JudgeOptionsText(text);
        // An empty result means the text was accepted, which no case in this table may be.
        if (verdict.options) return std::nullopt;
        return verdict.refusal;
    });
}

TEST(OptionsText, TheFileWrittenReadsBackAsTheSameOptions) {
    // 2997/100 and 25/2 have short decimal forms and 30000/1001 has none, so a writer that rounded
    // the rate would fail the comparison with the original.
    const CameraOptions cases[] = {
        kDefaults,
        Options(ScaleAspect::Fit, true, ScaleFilter::Smooth),
        Options(ScaleAspect::Fill, false, ScaleFilter::Nearest, 1280, 720),
        Options(ScaleAspect::Stretch, false, ScaleFilter::Nearest, 0, 0, {2997, 100}),
        Options(ScaleAspect::Stretch, true, ScaleFilter::Nearest, 640, 480, {30000, 1001}),
        Options(ScaleAspect::Stretch, false, ScaleFilter::Smooth, 0, 0, {25, 2}),
    };
    for (const CameraOptions& options : cases) {
        const std::string text = OptionsFileText(options);
        SCOPED_TRACE(text);
        const OptionsTextVerdict verdict = JudgeOptionsText(text);
        ASSERT_TRUE(verdict.options.has_value()) << DescribeTextRefusal(verdict.refusal);
        EXPECT_TRUE(*verdict.options == options) << DescribeOptions(*verdict.options);
    }
    // Only what differs from the defaults is written, after the comments.
    EXPECT_EQ(OptionsFileText(Options(ScaleAspect::Fit, false, ScaleFilter::Nearest)).find("\nmirror ="), std::string::npos);
    // The line breaks on both sides tie the match to a whole line, so a comment line such as "#
    // aspect = fit" would not satisfy it.
    EXPECT_NE(OptionsFileText(Options(ScaleAspect::Fit, false, ScaleFilter::Nearest)).find("\naspect = fit\n"),
              std::string::npos);
}

TEST(OptionsText, SetChangesOneOptionOrSaysWhyNot) {
    struct Case {
        const char* assignment;
        bool accepted;
        const char* reason;  // a part of the reason when refused
    };
    // Every option starts away from its default, so a reset shows. The same object runs through
    // all the cases, and the check after the loop depends on what they add up to.
    CameraOptions options = Options(ScaleAspect::Fill, true, ScaleFilter::Smooth, 1280, 720, {60, 1});
    // An empty value, as in "size=", puts the option back to its default here, whereas a file with
    // "aspect =" is refused. A trailing comment is also refused here, though a file may have one.
    const Case cases[] = {
        {"aspect=fit", true, ""},        {"mirror = off", true, ""},       {"size=", true, ""},
        {"fps=29.97", true, ""},         {"bogus=1", false, "unknown option \"bogus\""},
        {"aspect", false, "expected NAME=VALUE"},       {"aspect=square", false, "is no aspect"},
        {"aspect=fit # x", false, "is not plain text"}, {"size=4098x720", false, "cannot be offered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Taken anew for each case, since accepted cases before this one have already changed the
        // options.
        const CameraOptions before = options;
        std::string reason;
        EXPECT_EQ(SetOption(options, c.assignment, reason), c.accepted);
        if (!c.accepted) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_TRUE(options == before) << "a refused change changes nothing";
        }
    }
    // The accepted cases add up to this: fit, mirror off, size cleared to 0x0 and 29.97 as
    // 2997/100. Smooth is left from the start because no case touched scaling.
    EXPECT_TRUE(options == Options(ScaleAspect::Fit, false, ScaleFilter::Smooth, 0, 0, {2997, 100}))
        << DescribeOptions(options);
    std::string reason;
    // Runs after the check above, which still needs Smooth; the empty value then brings back
    // Nearest.
    ASSERT_TRUE(SetOption(options, "scaling=", reason));
    EXPECT_EQ(options.picture.filter, ScaleFilter::Nearest);
}

TEST(OptionsText, FormatsAndRates) {
    // The interval is in units of 100 ns: 10,000,000 / 30 gives 333333.
    const CameraSettings defaults{1920, 1080, 333333};
    EXPECT_FALSE(kDefaults.HasFormat());
    // FormatOver replaces only what the options give. A size alone keeps the interval of the
    // defaults, and a rate alone keeps 1920x1080, with 10,000,000 / 60 rounded up to 166667.
    EXPECT_EQ(Options(ScaleAspect::Fit, false, ScaleFilter::Nearest, 1280, 720).FormatOver(defaults),
              (CameraSettings{1280, 720, 333333}));
    EXPECT_EQ(Options(ScaleAspect::Fit, false, ScaleFilter::Nearest, 0, 0, {60, 1}).FormatOver(defaults),
              (CameraSettings{1920, 1080, 166667}));

    // The interval is 10,000,000 x denominator / numerator, rounded to nearest: 30000/1001 gives
    // 333666.67, so 333667, and 60000/1001 gives 166833.33, so 166833. The text is a decimal where
    // a short one is exact and a ratio otherwise. As a decimal, 111103/128 would need the
    // numerator 8679921875, so it stays a ratio.
    const struct {
        OptionsRate rate;
        const char* text;
        std::int64_t interval;
    } rates[] = {{{30, 1}, "30", 333333},          {{2997, 100}, "29.97", 333667}, {{30000, 1001}, "30000/1001", 333667},
                 {{25, 2}, "12.5", 800000},        {{1, 10}, "0.1", 100000000},    {{60000, 1001}, "60000/1001", 166833},
                 {{1000, 1}, "1000", 10000},
                 {{111103, 128}, "111103/128", 11521}};  // 867.9921875 would not fit 32 bits
    for (const auto& r : rates) {
        EXPECT_EQ(RateText(r.rate), r.text);
        EXPECT_EQ(FrameIntervalOfRate(r.rate), r.interval) << r.text;
    }
    // Size and rate appear only when they are set; the defaults below end after the scaling.
    EXPECT_EQ(DescribeOptions(Options(ScaleAspect::Fit, true, ScaleFilter::Smooth, 1280, 720, {60, 1})),
              "aspect fit, mirror on, scaling smooth, size 1280x720, 60 fps");
    EXPECT_EQ(DescribeOptions(kDefaults), "aspect stretch, mirror off, scaling nearest");
}

}  // namespace
