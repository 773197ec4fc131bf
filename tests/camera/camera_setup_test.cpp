// What a camera starts with, from a producer's feed, the settings file and the options, and how
// each file fared: the rules both cameras and the status command share.
#include <gtest/gtest.h>

#include <string>

#include "camera/camera_setup.h"
#include "sdk/vcam_feed_format.h"

namespace {

// The defaults are 30 frames per second, with the interval counted in units of 100 ns (10,000,000
// / 30 = 333333). Cases compare against this value to see which fields another source replaced:
// "fps=60" alone keeps 1920x1080 and changes only the interval.
constexpr CameraSettings kDefaults{1920, 1080, 333333};
using Kind = FileOutcome::Kind;
using State = FileFacts::State;

// Stands for a file that was read in full. The tests hand the resolver text directly, so no case
// touches the disk.
FileFacts Read(std::string text) {
    FileFacts file;
    file.state = State::Read;
    file.text = std::move(text);
    return file;
}
// Stands for a file that gave no text. The size matters for TooLarge: that case passes an empty
// problem, and the expected reason is built from the size (70000 bytes against the limit of 4096).
FileFacts Problem(State state, std::string problem, std::uint64_t size = 0) {
    FileFacts file;
    file.state = state;
    file.problem = std::move(problem);
    file.size = size;
    return file;
}
// A default FileFacts must mean a missing file: the cases using it expect Kind::Missing and no
// reason.
const FileFacts kMissing;
// No feed at all differs from a feed whose producer does not run: here a good settings file is
// used, there it is reported as NotRead.
const FeedFacts kNoFeed;
// The leading true says that the feed exists, whatever its state.
FeedFacts Feed(std::int32_t state, CameraSettings settings) { return FeedFacts{true, state, settings}; }

// The members with defaults come last, so a row spells them out only where it expects a reason, an
// overridden options format or a scaled-down producer.
struct Expected {
    CameraSettings settings;
    SettingsSource source;
    Kind settingsFile;
    Kind optionsFile;
    const char* settingsWhy = "";  // a part of the settings file's reason; "" for none
    const char* optionsWhy = "";
    bool overridden = false;
    bool scaledDown = false;
};

// One row gives all three inputs of the resolver beside its fixed defaults, so rows do not depend
// on each other or on their order.
struct Case {
    const char* name;
    FeedFacts feed;
    FileFacts settingsFile;
    FileFacts optionsFile;
    Expected expected;
};

// An empty part demands that there is no reason at all. It needs its own branch, because searching
// for an empty string succeeds in any text and would let an unexpected reason pass.
void ExpectReason(const TextRefusal& why, const char* part) {
    if (*part == '\0') {
        EXPECT_EQ(why.reason, "");
    } else {
        EXPECT_NE(why.reason.find(part), std::string::npos) << why.reason;
    }
}

TEST(CameraSetup, TakesTheFirstSourceThatSaysAFormatAndSaysHowEachFileFared) {
    // The format comes from a running producer, else the settings file, else the options, else the
    // defaults. A rate is rounded to the nearest interval: fps = 15 gives 10,000,000 / 15 =
    // 666667. An 8192x8192 producer exceeds the largest offered side of 4096, so the options'
    // 1280x720 is offered at the producer's own interval of 166667; without options the defaults'
    // format is offered.
    const Case cases[] = {
        {"nothing at all", kNoFeed, kMissing, kMissing,
         {kDefaults, SettingsSource::Defaults, Kind::Missing, Kind::Missing}},
        {"the settings file", kNoFeed, Read("1280-720-333333"), kMissing,
         {{1280, 720, 333333}, SettingsSource::SettingsFile, Kind::Used, Kind::Missing}},
        {"a settings file of bad syntax", kNoFeed, Read("1280x720-333333"), kMissing,
         {kDefaults, SettingsSource::Defaults, Kind::Ignored, Kind::Missing, "expected '-' right after the width"}},
        {"a settings file above the largest side", kNoFeed, Read("16384-16384-333333"), kMissing,
         {kDefaults, SettingsSource::Defaults, Kind::Ignored, Kind::Missing, "above 4096"}},
        {"an unreadable settings file", kNoFeed, Problem(State::Unreadable, "the file cannot be read (error 5)"),
         kMissing, {kDefaults, SettingsSource::Defaults, Kind::Ignored, Kind::Missing, "error 5"}},
        {"the options' format", kNoFeed, kMissing, Read("size = 640x480\nfps = 15\n"),
         {{640, 480, 666667}, SettingsSource::Options, Kind::Missing, Kind::Used}},
        {"the options' rate alone, at the defaults' size", kNoFeed, kMissing, Read("fps=60"),
         {{1920, 1080, 166667}, SettingsSource::Options, Kind::Missing, Kind::Used}},
        {"the settings file wins over the options' format", kNoFeed, Read("1280-720-333333"), Read("size=640x480"),
         {{1280, 720, 333333}, SettingsSource::SettingsFile, Kind::Used, Kind::Used, "", "", true}},
        {"a bad settings file leaves the options' format", kNoFeed, Read("1280-720"), Read("size=640x480"),
         {{640, 480, 333333}, SettingsSource::Options, Kind::Ignored, Kind::Used, "right after the height"}},
        {"bad options leave the defaults", kNoFeed, kMissing, Read("size=640x480\nmirror=yes"),
         {kDefaults, SettingsSource::Defaults, Kind::Missing, Kind::Ignored, "", "is no mirror setting"}},
        {"options others may change", kNoFeed, kMissing,
         Problem(State::Untrusted, "people other than the administrators may change it"),
         {kDefaults, SettingsSource::Defaults, Kind::Missing, Kind::Ignored, "", "other than the administrators"}},
        {"too large an options file", kNoFeed, kMissing, Problem(State::TooLarge, "", 70000),
         {kDefaults, SettingsSource::Defaults, Kind::Missing, Kind::Ignored, "", "70000 bytes, more than the 4096"}},
        {"a running producer", Feed(VCAM_STATE_RUNNING, {1280, 720, 400000}), Read("640-480-666666"),
         Read("size=800x600"),
         {{1280, 720, 400000}, SettingsSource::Producer, Kind::NotRead, Kind::Used, "", "", true}},
        {"a producer too large to offer is scaled into the options' size at its rate",
         Feed(VCAM_STATE_RUNNING, {8192, 8192, 166667}), kMissing, Read("size=1280x720"),
         {{1280, 720, 166667}, SettingsSource::Producer, Kind::Missing, Kind::Used, "", "", true, true}},
        {"a producer too large to offer, without options", Feed(VCAM_STATE_RUNNING, {16384, 16384, 333333}),
         kMissing, kMissing, {kDefaults, SettingsSource::Producer, Kind::Missing, Kind::Missing, "", "", false, true}},
        {"a feed whose producer does not run: no file's format", Feed(1, {1280, 720, 400000}),
         Read("640-480-666666"), kMissing, {kDefaults, SettingsSource::Defaults, Kind::NotRead, Kind::Missing}},
        {"... but the options' picture and format still", Feed(VCAM_STATE_CLOSED, {1280, 720, 400000}), kMissing,
         Read("size=640x480"), {{640, 480, 333333}, SettingsSource::Options, Kind::Missing, Kind::Used}},
        {"a running producer with unusable settings counts as not running", Feed(VCAM_STATE_RUNNING, {1281, 720, 333333}),
         kMissing, kMissing, {kDefaults, SettingsSource::Defaults, Kind::Missing, Kind::Missing}},
        {"a settings file not read beside a feed still says what is wrong with it",
         Feed(VCAM_STATE_RUNNING, {1280, 720, 333333}), Read("1280-720-1"), kMissing,
         {{1280, 720, 333333}, SettingsSource::Producer, Kind::NotRead, Kind::Missing, "frame interval 1 is outside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraSetup setup = ResolveCameraSetup(kDefaults, c.feed, c.settingsFile, c.optionsFile);
        EXPECT_EQ(setup.settings, c.expected.settings);
        EXPECT_EQ(setup.source, c.expected.source) << DescribeSettingsSource(setup.source);
        EXPECT_EQ(setup.settingsFile.kind, c.expected.settingsFile);
        EXPECT_EQ(setup.optionsFile.kind, c.expected.optionsFile);
        // The reason is checked apart from the kind, since a settings file that is NotRead beside
        // a feed may still carry one.
        ExpectReason(setup.settingsFile.why, c.expected.settingsWhy);
        ExpectReason(setup.optionsFile.why, c.expected.optionsWhy);
        // Overridden means that the options named a format and another source won. The options
        // file still counts as Used then, because its picture options apply.
        EXPECT_EQ(setup.optionsFormatOverridden, c.expected.overridden);
        EXPECT_EQ(setup.producerScaledDown, c.expected.scaledDown);
        EXPECT_TRUE(IsOfferableCameraSettings(setup.settings)) << "whatever the inputs, an offerable format";
    }
}

TEST(CameraSetup, ThePictureOptionsApplyWhateverTheSourceOfTheFormat) {
    const FileFacts options = Read("aspect = fit\nmirror = on\nscaling = smooth\n");
    // The three feeds lead to three different sources for the format: the settings file, the
    // producer and the defaults. The picture options must come out the same each time.
    for (const FeedFacts& feed : {kNoFeed, Feed(VCAM_STATE_RUNNING, {1280, 720, 333333}), Feed(1, {0, 0, 0})}) {
        const CameraSetup setup = ResolveCameraSetup(kDefaults, feed, Read("640-480-333333"), options);
        EXPECT_EQ(setup.options.picture.aspect, ScaleAspect::Fit);
        EXPECT_TRUE(setup.options.picture.mirror);
        EXPECT_EQ(setup.options.picture.filter, ScaleFilter::Smooth);
    }
    const CameraSetup ignored = ResolveCameraSetup(kDefaults, kNoFeed, kMissing, Read("aspect = fit\nbogus = 1\n"));
    EXPECT_EQ(ignored.optionsFile.why.line, 2);
    EXPECT_TRUE(ignored.options == CameraOptions{}) << "an ignored file gives none of its options";
}

}  // namespace
