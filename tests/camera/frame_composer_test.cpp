// The frame composer's picture decisions, frame by frame, against a scripted picture source: which
// picture each sample carries as a producer starts, stops, freezes and resizes, as the output's
// format changes, in a producer's own process, with and without a placeholder, and in samples too
// small for the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "camera/feed_header.h"
#include "camera/frame_composer.h"
#include "sdk/vcam_feed_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The scripts expect a picture that came from the producer only under kRunning. Under the other
// three states they expect the camera's own picture, as far as the output format has one.
constexpr std::int32_t kNone = kFeedStateUnusable;
constexpr std::int32_t kRunning = VCAM_STATE_RUNNING;
constexpr std::int32_t kClosed = VCAM_STATE_CLOSED;
constexpr std::int32_t kNotReady = 1;
constexpr std::int64_t kProducerInterval = 400000;
constexpr std::int64_t kOutputInterval = 333333;
// Samples are filled with this before composing, so a byte that still holds it counts as
// untouched. It differs from the 127 that grey is checked against.
constexpr std::uint8_t kUnwritten = 0xA5;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// run and a failure can be repeated. Noise rather than a flat colour means that a stale picture,
// or one scaled from another size, does not match by chance.
Bytes RandomNv12(ScaleSize size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes frame(ScaleSourceBytes(size.width, size.height));
    for (std::uint8_t& b : frame) b = std::uint8_t(rng());
    return frame;
}

// Grey for Other is as many bytes as an NV12 frame would have: the output says how many.
OutputFormat Format(OutputLayout layout, std::int32_t width, std::int32_t height,
                    std::int64_t interval = kOutputInterval) {
    return OutputFormat{layout, width, height, interval, ScaleTargetBytes(ScaleModeOf(layout), width, height)};
}

// Expected pictures go through the same ScaleFrame as the scripted source's reads. The tests
// therefore check which picture was chosen and for which size and layout, not how well the scaler
// does its work.
Bytes Scaled(const Bytes& nv12, ScaleSize from, const OutputFormat& to) {
    const ScaleSpec spec = ScaleSpec::For(ScaleModeOf(to.layout)).WithSource(from).WithTarget({to.width, to.height});
    Bytes out(ScaleTargetBytes(spec));
    ScaleFrame(spec, out.data(), nv12.data());
    return out;
}

// A producer as the composer sees it: a state word, settings, and a newest frame that a read
// scales (or a read that fails).
class ScriptedSource final : public FrameSource {
public:
    std::int32_t state = kNone;
    CameraSettings settings{0, 0, 0};
    bool readWorks = true;
    Bytes frame;  // NV12 at the settings' size
    bool atRisk = false;  // what NextReadAtRisk says after a whole read
    int closes = 0;
    int reads = 0;
    ScaleSpec lastSpec{};

    std::int32_t State() override { return state; }
    CameraSettings Settings() override { return settings; }
    // The call is counted and its spec kept before the failure is decided, so a failed read counts
    // in reads too. A failing read leaves the destination as it was. A whole one requires the
    // spec's source size to equal the current settings, because frame holds just that many pixels.
    bool ReadNewestFrame(const ScaleSpec& spec, std::uint8_t* destination) override {
        ++reads;
        lastSpec = spec;
        if (!readWorks) return false;
        EXPECT_EQ(spec.sourceWidth, settings.width);
        EXPECT_EQ(spec.sourceHeight, settings.height);
        ScaleFrame(spec, destination, frame.data());
        return true;
    }
    bool NextReadAtRisk() const override { return atRisk; }
    void Close() override { ++closes; }
};

// What a step's sample must hold. Producer means the picture made for that very step,
// LastFrameAgain the exact bytes of the latest step that showed Producer, and Nothing that Compose
// returns false.
enum class Shows { Producer, LastFrameAgain, Placeholder, Grey, Nothing };

const char* NameOf(Shows shows) {
    switch (shows) {
        case Shows::Producer: return "producer";
        case Shows::LastFrameAgain: return "last frame again";
        case Shows::Placeholder: return "placeholder";
        case Shows::Grey: return "grey";
        default: return "nothing";
    }
}

// Stands for the output's own frameBytes, which may change from step to step. As 0 is taken for
// this, a script cannot ask for a sample of no bytes by its capacity; a format whose frameBytes is
// 0 gives one.
constexpr std::size_t kWholeFrame = 0;

// Whether a step's whole read says that the next read may fail: as the real reader does for a
// producer that stopped (Foreseen: when the next step's read fails), always, or never.
enum class Risk { Foreseen, Said, Silent };

// One frame of a script: the first four members set the scene before BeginFrame, and the rest say
// what must come out. The defaults describe the usual frame, with no format change asked for and a
// sample of full size, so a row spells out only what departs from that.
struct Step {
    std::int32_t state;
    ScaleSize producer;  // the producer's settings
    bool readWorks;
    OutputFormat format;  // the output's format as the frame begins
    Shows shows;
    ScaleSize asked = {0, 0};  // the format change asked for; 0 x 0 for none
    std::size_t capacity = kWholeFrame;
    Risk risk = Risk::Foreseen;
};

// What the output does with a format the composer asks for. Follows takes it before SettleFormat;
// Refuses stays as it is, and the next frame must not ask for the same again: the refusing script
// expects 32 x 24 in its first step and no request in its second.
enum class Output { Follows, Refuses };

struct Script {
    const char* name;
    bool placeholder;
    bool followProducer;
    Output output;
    // Must hold at least one step, as RunScript starts the composer with the format of the first.
    std::vector<Step> steps;
};

// Unlike any output size the scripts use, so the placeholder has to be scaled wherever it is
// shown. It must stay above kPlaceholder, which is built from it: objects at namespace scope are
// initialized in the order they stand.
const ScaleSize kPlaceholderSize{48, 36};
const Bytes kPlaceholder = RandomNv12(kPlaceholderSize, 7);

const OutputFormat kNv12 = Format(OutputLayout::Nv12, 64, 48);
const OutputFormat kYuy2 = Format(OutputLayout::Yuy2, 64, 48);
const OutputFormat kRgb24 = Format(OutputLayout::Rgb24, 40, 30);
const OutputFormat kI420 = Format(OutputLayout::I420, 20, 16);
const OutputFormat kOther = Format(OutputLayout::Other, 64, 48);
// The same layout as kOther but with a frame size of 0 bytes. That alone changes the expected
// result from grey to no sample at all.
const OutputFormat kCompressed{OutputLayout::Other, 64, 48, kOutputInterval, 0};
// One size below and one above the 64 x 48 output, so producer frames are scaled both up and down.
const ScaleSize kSmall{32, 24};
const ScaleSize kLarge{80, 60};
constexpr ScaleSize kNoSize{0, 0};

// Runs a script frame by frame. The output's format is the step's, except that one which follows
// the producer keeps the format it took until a step names another size.
void RunScript(const Script& script) {
    SCOPED_TRACE(script.name);
    ScriptedSource source;
    FrameComposer composer(source, CameraSettings{64, 48, kOutputInterval}, script.followProducer);
    composer.Start(script.steps.front().format,
                   script.placeholder ? PlaceholderView{kPlaceholder.data(), kPlaceholderSize.width, kPlaceholderSize.height}
                                      : PlaceholderView{});
    // Kept across steps, as LastFrameAgain may repeat a frame from several steps back. In the
    // freeze script, steps 1 and 2 both compare with the bytes of step 0.
    Bytes lastProducerFrame;
    OutputFormat output = script.steps.front().format;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ", expecting " + NameOf(step.shows));
        source.state = step.state;
        source.settings = CameraSettings{step.producer.width, step.producer.height, kProducerInterval};
        source.readWorks = step.readWorks;
        // Looks one step ahead, and is false for the last step. In the freeze script the reads of
        // steps 1 and 2 fail, so steps 0 and 1 foresee a failure and step 2 does not; the warning
        // in step 0 is what lets its frame be shown again.
        const bool nextFails = i + 1 < script.steps.size() && !script.steps[i + 1].readWorks;
        source.atRisk = step.risk == Risk::Said || (step.risk == Risk::Foreseen && nextFails);
        // The seed changes with the step, so showing an earlier step's picture fails the
        // comparison. A picture is made even when the read will fail or the producer is not
        // running.
        source.frame = RandomNv12(step.producer, unsigned(100 + i));  // a new picture every frame
        // When following, only a different layout, or the first step, brings back the step's own
        // format. After a change to 32 x 24 the later kNv12 steps thus leave the output at 32 x
        // 24, although they name 64 x 48.
        if (step.format.layout != output.layout || i == 0 || !script.followProducer) output = step.format;

        // Each frame goes through BeginFrame, SettleFormat and Compose in this order: the answer
        // to the request has to be known before the picture is made for a format.
        const FormatRequest request = composer.BeginFrame(output);
        EXPECT_EQ(request.wanted, step.asked.width != 0);
        if (request.wanted) {
            EXPECT_EQ(request.width, step.asked.width);
            EXPECT_EQ(request.height, step.asked.height);
            if (script.output == Output::Follows)
                output = Format(output.layout, request.width, request.height, request.frameInterval);
        }
        // Called on every frame with the format the output really has, whether or not a change was
        // asked for or taken. After a refusal this is still 64 x 48, and the producer's frame is
        // expected scaled to that.
        composer.SettleFormat(output);

        const std::size_t capacity = step.capacity == kWholeFrame ? output.frameBytes : step.capacity;
        // The 16 bytes past the capacity are a guard that the composer is not told about. They
        // also keep data() pointing at real storage when the capacity is 0.
        Bytes sample(capacity + 16, kUnwritten);
        const bool delivered = composer.Compose(sample.data(), capacity);
        for (std::size_t k = capacity; k < sample.size(); ++k) ASSERT_EQ(sample[k], kUnwritten) << "written past the sample";
        sample.resize(capacity);

        Bytes expected;
        switch (step.shows) {
            case Shows::Producer: expected = Scaled(source.frame, step.producer, output); break;
            // Compared byte for byte without scaling again, so a script can expect this only while
            // the output format is the one that frame was made for.
            case Shows::LastFrameAgain: expected = lastProducerFrame; break;
            case Shows::Placeholder: expected = Scaled(kPlaceholder, kPlaceholderSize, output); break;
            // Grey is 127 in every byte, whatever the layout, and is cut to the sample when that
            // is smaller: with a capacity of 100, 100 bytes are expected instead of a whole frame.
            case Shows::Grey: expected.assign(std::min(capacity, output.frameBytes), 127); break;
            case Shows::Nothing: break;
        }
        EXPECT_EQ(delivered, step.shows != Shows::Nothing);
        if (!delivered) continue;
        // Has to come before the comparison, because std::equal with three iterators would read on
        // past the end of a shorter sample.
        ASSERT_LE(expected.size(), sample.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sample.begin())) << "not the picture expected";
        if (step.shows == Shows::Producer) lastProducerFrame = expected;
    }
}

TEST(FrameComposer, Transitions) {
    // In the script with small samples, 64 * 48 is 3072 bytes, while an NV12 frame of that size
    // takes 4608 with its chroma. The producer's frame does not fit and no sample is delivered,
    // whereas the camera's own picture still comes out as grey in only 100 bytes.
    const Script scripts[] = {
        {"producer starts, resizes and stops",
         true,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kNv12, Shows::Placeholder},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             // A producer that changes its size goes through not ready.
             {kNotReady, kSmall, true, kNv12, Shows::Placeholder},
             {kRunning, kLarge, true, kNv12, Shows::Producer},
             {kClosed, kLarge, true, kNv12, Shows::Placeholder},
             {kNone, kNoSize, true, kNv12, Shows::Placeholder},
         }},
        {"producer freezes: the last whole frame again until it publishes",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kRunning, kSmall, false, kNv12, Shows::LastFrameAgain},
             {kRunning, kSmall, false, kNv12, Shows::LastFrameAgain},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
         }},
        {"a failure the source did not foresee shows the placeholder: the frame before was not kept",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer, kNoSize, kWholeFrame, Risk::Silent},
             {kRunning, kSmall, false, kNv12, Shows::Placeholder},
         }},
        {"a kept frame is forgotten by the next whole one that is not kept: never an older frame",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer, kNoSize, kWholeFrame, Risk::Said},
             {kRunning, kSmall, true, kNv12, Shows::Producer, kNoSize, kWholeFrame, Risk::Silent},
             {kRunning, kSmall, false, kNv12, Shows::Placeholder},
         }},
        {"a failed read before any whole frame shows the placeholder",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, false, kNv12, Shows::Placeholder},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
         }},
        {"a failed read without a placeholder shows grey",
         false,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, false, kNv12, Shows::Grey},
         }},
        {"a producer that stopped forgets its last frame",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kClosed, kSmall, true, kNv12, Shows::Placeholder},
             {kRunning, kSmall, false, kNv12, Shows::Placeholder},
         }},
        {"unusable producer settings count as not ready, and are looked at again",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, {31, 24}, true, kNv12, Shows::Placeholder},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
         }},
        {"the output's layout and size change under a producer and under the placeholder",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kRunning, kSmall, true, kYuy2, Shows::Producer},
             // The kept frame was made for YUY2: RGB24 has none yet.
             {kRunning, kSmall, false, kRgb24, Shows::Placeholder},
             {kRunning, kSmall, true, kRgb24, Shows::Producer},
             {kClosed, kSmall, true, kRgb24, Shows::Placeholder},
             {kClosed, kSmall, true, kI420, Shows::Placeholder},
             {kClosed, kSmall, true, kOther, Shows::Grey},
             {kRunning, kSmall, true, kOther, Shows::Grey},
             {kClosed, kSmall, true, kCompressed, Shows::Nothing},
             {kClosed, kSmall, true, kNv12, Shows::Placeholder},
         }},
        {"without a placeholder the camera's own picture is grey",
         false,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kNv12, Shows::Grey},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kClosed, kSmall, true, kYuy2, Shows::Grey},
         }},
        {"samples too small: a producer frame is dropped, the own picture cut to grey",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Nothing, kNoSize, 64 * 48},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kClosed, kSmall, true, kNv12, Shows::Grey, kNoSize, 100},
             {kClosed, kSmall, true, kNv12, Shows::Placeholder},
         }},
        {"in the producer's process the output takes the producer's format",
         true,
         true,
         Output::Follows,
         {
             {kNone, kNoSize, true, kNv12, Shows::Placeholder},
             {kRunning, kSmall, true, kNv12, Shows::Producer, kSmall},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kNotReady, kSmall, true, kNv12, Shows::Placeholder},
             {kRunning, kLarge, true, kNv12, Shows::Producer, kLarge},
             // Stopped, the output's own format, the producer's last, is the picture source's.
             {kClosed, kLarge, true, kNv12, Shows::Placeholder},
         }},
        {"in the producer's process an output that refuses is scaled into",
         true,
         true,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Shows::Producer, kSmall},
             {kRunning, kSmall, true, kNv12, Shows::Producer},
             {kClosed, kSmall, true, kNv12, Shows::Placeholder, {64, 48}},
         }},
    };
    // Each script gets a source and a composer of its own, so no kept frame or format passes from
    // one to the next. A failed ASSERT leaves only the script it is in.
    for (const Script& script : scripts) RunScript(script);
}

TEST(FrameComposer, FollowsOneToOneInTheProducersProcess) {
    ScriptedSource source;
    FrameComposer composer(source, CameraSettings{64, 48, kOutputInterval}, true);
    composer.Start(kNv12, PlaceholderView{});
    source.state = kRunning;
    source.settings = CameraSettings{kSmall.width, kSmall.height, kProducerInterval};
    source.frame = RandomNv12(kSmall, 3);
    const FormatRequest request = composer.BeginFrame(kNv12);
    ASSERT_TRUE(request.wanted);
    EXPECT_EQ(request.frameInterval, kProducerInterval);
    const OutputFormat taken = Format(OutputLayout::Nv12, request.width, request.height, request.frameInterval);
    composer.SettleFormat(taken);
    Bytes sample(taken.frameBytes);
    ASSERT_TRUE(composer.Compose(sample.data(), sample.size()));
    EXPECT_EQ(sample, source.frame);  // the producer's own bytes, unscaled
}

TEST(FrameComposer, PacesAtThePictureSourcesInterval) {
    ScriptedSource source;
    FrameComposer composer(source, CameraSettings{64, 48, 500000}, false);
    composer.Start(Format(OutputLayout::Nv12, 64, 48, 0), PlaceholderView{});
    EXPECT_EQ(composer.FrameInterval(), 500000) << "an output interval that is not usable keeps the one started with";

    // The rows run in order on one composer and build on each other. In the last row the output's
    // interval of 5 is not usable, so the 666666 taken before it stays in force. While the
    // producer runs, its own 400000 is expected whatever the output says.
    const struct {
        std::int32_t state;
        std::int64_t outputInterval;
        std::int64_t paced;
    } cases[] = {
        {kNone, kOutputInterval, kOutputInterval},
        {kRunning, kOutputInterval, kProducerInterval},
        {kRunning, 666666, kProducerInterval},
        {kClosed, 666666, 666666},
        {kClosed, 5, 666666},
    };
    // Set once and left in place, so from row to row only the state decides whether the producer's
    // interval counts.
    source.settings = CameraSettings{kSmall.width, kSmall.height, kProducerInterval};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " at " + std::to_string(c.outputInterval));
        source.state = c.state;
        const OutputFormat format = Format(OutputLayout::Nv12, 64, 48, c.outputInterval);
        composer.BeginFrame(format);
        composer.SettleFormat(format);
        EXPECT_EQ(composer.FrameInterval(), c.paced);
    }
}

TEST(FrameComposer, LetsGoOfASourceThatGivesNoFrames) {
    ScriptedSource source;
    FrameComposer composer(source, CameraSettings{64, 48, kOutputInterval}, false);
    composer.Start(kNv12, PlaceholderView{});
    Bytes sample(kNv12.frameBytes);
    // A whole frame as the output would run it, always in the same format. The tests below look at
    // the source's counters, so the result of Compose is not checked.
    const auto frame = [&] {
        composer.BeginFrame(kNv12);
        composer.SettleFormat(kNv12);
        return composer.Compose(sample.data(), sample.size());
    };

    frame();  // none there: looked at, and let go of
    EXPECT_EQ(source.closes, 1);
    source.state = kRunning;
    source.settings = CameraSettings{kSmall.width, kSmall.height, kProducerInterval};
    source.frame = RandomNv12(kSmall, 1);
    frame();
    EXPECT_EQ(source.closes, 1) << "a running producer is held on to";
    // One read after two frames: the first frame, with no producer there, did not try to read.
    EXPECT_EQ(source.reads, 1);
    source.readWorks = false;
    frame();  // a failed read lets go too; the next frame opens again
    EXPECT_EQ(source.closes, 2);
}

}  // namespace
