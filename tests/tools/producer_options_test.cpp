// vcam-producer's command line: what each option sets, and a clear error for what is wrong.
#include "tools/producer/producer_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test hands ParseProducerCommandLine a list of words, mostly cut from one readable line by
// Split, and inspects the result it returns. An accepted line has ok set and its values in
// options; a refused one has ok cleared and the reason in error. Tests of accepted lines assert ok
// before they look at any option, so a refusal ends the test there. The tests share no state and
// can run in any order.
std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Whitespace alone separates words and quotes mean nothing here, so a case cannot hold a value
    // with a space in it.
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST(ProducerOptions, DefaultsAreTheTestPatternAt1080p30UntilStopped) {
    // The parser gets the arguments without the program's name, so an empty list is a command line
    // with no options.
    const ProducerCommandLine c = ParseProducerCommandLine({});
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.options.source, ProducerSource::Pattern);
    EXPECT_EQ(c.options.width, 1920);
    EXPECT_EQ(c.options.height, 1080);
    // Intervals count 100 ns units: 10,000,000 / 30 = 333333.33, kept as 333333.
    EXPECT_EQ(c.options.interval, 333333);
    EXPECT_FALSE(c.options.frames);
    EXPECT_FALSE(c.options.seconds);
    EXPECT_FALSE(c.options.freezeAfter);
    EXPECT_FALSE(c.options.state);
    EXPECT_TRUE(c.options.closeAtEnd);
}

TEST(ProducerOptions, EachOptionSetsItsField) {
    // One line cannot hold every option: --fps excludes --interval, --freeze-after excludes
    // --frames, and only one source may be named. --frames and --seconds do go together.
    const ProducerCommandLine c = ParseProducerCommandLine(
        Split("--file clip.nv12 --loop --size 1280x720 --interval 400000 --frames 25 --seconds 2.5 "
              "--state -7 --no-close --quiet"));
    ASSERT_TRUE(c.ok) << c.error;
    const ProducerOptions& o = c.options;
    EXPECT_EQ(o.source, ProducerSource::File);
    EXPECT_EQ(o.path, "clip.nv12");
    EXPECT_TRUE(o.loop);
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    // Tells a requested size from the default one, which width and height alone cannot do.
    EXPECT_TRUE(o.sizeGiven);
    EXPECT_EQ(o.interval, 400000);
    EXPECT_EQ(o.frames, 25u);
    EXPECT_DOUBLE_EQ(*o.seconds, 2.5);
    // A word that starts with a dash is still taken as the value when it follows --state.
    EXPECT_EQ(o.state, -7);
    EXPECT_FALSE(o.closeAtEnd);
    EXPECT_TRUE(o.quiet);
}

// The interval is 10,000,000 divided by the rate, so 29.97 gives 333667. Rates 1000 and 0.1 are
// the ends of the accepted range, both included: 10000 and 100000000 units.
TEST(ProducerOptions, RatesBecomeIntervalsInHundredNanoseconds) {
    struct Case {
        const char* line;
        std::int64_t interval;
    } cases[] = {
        {"--fps 30", 333333}, {"--fps 25", 400000},  {"--fps 29.97", 333667},
        {"--fps 1000", 10000}, {"--fps 0.1", 100000000}, {"--interval 666666", 666666},
    };
    for (const Case& c : cases) {
        const ProducerCommandLine r = ParseProducerCommandLine(Split(c.line));
        ASSERT_TRUE(r.ok) << c.line << ": " << r.error;
        EXPECT_EQ(r.options.interval, c.interval) << c.line;
    }
}

TEST(ProducerOptions, SourcesAndFreezing) {
    ProducerCommandLine c = ParseProducerCommandLine(Split("--stdin --size 64x32"));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.options.source, ProducerSource::Stdin);
    // Unlike raw input, a PNG is accepted without --size.
    c = ParseProducerCommandLine(Split("--png still.png"));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.options.source, ProducerSource::Png);
    EXPECT_FALSE(c.options.sizeGiven);
    c = ParseProducerCommandLine(Split("--freeze-after 12 --seconds 3"));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.options.freezeAfter, 12u);
    // --help does not cancel the options before it; the line as a whole still has to parse.
    c = ParseProducerCommandLine(Split("--frames 3 --help"));
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.options.help);
}

TEST(ProducerOptions, RawInputTakesEachFormatAndItsFrameBytes) {
    const struct {
        const char* name;
        InputFormat format;
        // 64 x 32 is 2048 pixels: NV12 and I420 take 1.5 bytes each (3072), BGRA 4 (8192) and
        // BGR24 3 (6144).
        std::size_t bytes;  // of a 64 x 32 frame
    } cases[] = {{"nv12", InputFormat::Nv12, 3072}, {"i420", InputFormat::I420, 3072},
                 {"yuv420p", InputFormat::I420, 3072}, {"bgra", InputFormat::Bgra, 8192},
                 {"bgr24", InputFormat::Bgr24, 6144}};
    for (const auto& c : cases) {
        const ProducerCommandLine r =
            ParseProducerCommandLine(Split(std::string("--stdin --size 64x32 --input-format ") + c.name));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.options.inputFormat, c.format) << c.name;
        EXPECT_EQ(InputFrameBytes(r.options.inputFormat, 64, 32), c.bytes) << c.name;
    }
    // Raw input without --input-format is read as NV12.
    EXPECT_EQ(ParseProducerCommandLine(Split("--file clip.nv12 --size 64x32")).options.inputFormat, InputFormat::Nv12);
    EXPECT_EQ(InputFrameBytes(InputFormat::Bgra, 0, 32), 0u);
}

TEST(ProducerOptions, WrongCommandLinesAreRefusedWithAReason) {
    struct Case {
        const char* line;
        // A fragment the error must contain, so the wording around it may change. It also tells
        // the stage of refusal: 1281x720 is well formed but odd, while -2x2 is not accepted as a
        // size at all.
        const char* says;
    } cases[] = {
        {"--size 1281x720", "even"},
        {"--size 1280x0", "even"},
        {"--size 20000x720", "16384"},
        {"--size 1280", "WIDTHxHEIGHT"},
        {"--size 1280x720x3", "WIDTHxHEIGHT"},
        {"--size -2x2", "WIDTHxHEIGHT"},
        {"--size 99999999999x2", "WIDTHxHEIGHT"},
        {"--size", "needs"},
        {"--fps 0", "above 0"},
        {"--fps -30", "above 0"},
        {"--fps abc", "above 0"},
        {"--fps nan", "above 0"},
        {"--fps 5000", "between 0.1 and 1000"},
        {"--fps 0.01", "between 0.1 and 1000"},
        {"--interval 0", "between"},
        {"--interval 9999", "between"},
        {"--interval 100000001", "between"},
        {"--interval -5", "100 ns"},
        {"--interval 3e5", "100 ns"},
        {"--fps 30 --interval 333333", "once"},
        {"--frames 0", "above 0"},
        {"--frames ten", "above 0"},
        {"--seconds 0", "above 0"},
        {"--state 2x", "32-bit"},
        {"--state 99999999999", "32-bit"},
        {"--file", "file name"},
        {"--stdin --pattern --size 64x32", "one source"},
        {"--loop", "--file"},
        {"--stdin --loop --size 64x32", "--file"},
        {"--stdin", "--stdin needs --size"},
        {"--file clip.raw --input-format bgra", "--file needs --size"},
        {"--stdin --size 64x32 --input-format rgba", "nv12, i420, bgra, bgr24 (not rgba)"},
        {"--stdin --size 64x32 --input-format", "--input-format needs"},
        {"--input-format bgra", "--input-format goes with --file or --stdin"},
        {"--png still.png --input-format bgr24", "--input-format goes with --file or --stdin"},
        {"--frames 5 --freeze-after 2", "do not go together"},
        {"--bogus", "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const ProducerCommandLine r = ParseProducerCommandLine(Split(c.line));
        // EXPECT, not ASSERT, so one wrong case does not hide those after it.
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.line << " said: " << r.error;
    }
}

TEST(ProducerOptions, UsageListsEveryOptionAndExitCode) {
    const std::string usage = ProducerUsage();
    // This list is kept by hand: a new option goes untested here until its name is added.
    for (const char* word : {"--pattern", "--file", "--loop", "--stdin", "--input-format", "bgr24", "--png", "--size", "--fps",
                             "--interval", "--frames", "--seconds", "--freeze-after", "--state",
                             "--no-close", "--quiet", "--help", "130"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
