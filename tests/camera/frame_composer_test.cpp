// The frame composer's picture decisions, frame by frame, against a scripted picture source: which
// picture each sample carries as a producer starts, stops, freezes and resizes, as the output's
// format changes, in a producer's own process, with and without a placeholder, and in samples too
// small for the frame; each script in packed samples and in surfaces whose rows are wider than the
// picture, where every picture goes row for row and the bytes between the rows stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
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

FrameFormat Format(FrameLayout layout, std::int32_t width, std::int32_t height, std::int64_t interval = kOutputInterval) {
    return FrameFormat{layout, width, height, interval};
}

Bytes Scaled(const Bytes& nv12, ScaleSize from, const FrameFormat& to, const ScaleOptions& picture = {}) {
    const ScaleSpec spec =
        ScaleSpec::For(ScaleModeOf(to.layout)).WithSource(from).WithTarget({to.width, to.height}).WithOptions(picture);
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
    int looks = 0;
    int closes = 0;
    int reads = 0;

    std::int32_t State() override {
        ++looks;
        return state;
    }
    CameraSettings Settings() override { return settings; }
    bool ReadNewestFrame(const ScaleSpec& spec, const FrameBuffer& destination) override {
        ++reads;
        if (!readWorks) return false;
        EXPECT_EQ(spec.sourceWidth, settings.width);
        EXPECT_EQ(spec.sourceHeight, settings.height);
        EXPECT_TRUE(destination.Holds(spec.mode, spec.targetWidth, spec.targetHeight));
        return ScaleFrame(spec, destination.planes, frame.data());
    }
    bool NextReadAtRisk() const override { return atRisk; }
    void Close() override { ++closes; }
};

const char* NameOf(Delivered delivered) {
    switch (delivered) {
        case Delivered::ProducerFrame: return "producer";
        case Delivered::LastFrame: return "last frame again";
        case Delivered::Placeholder: return "placeholder";
        case Delivered::Grey: return "grey";
        default: return "nothing";
    }
}

constexpr std::size_t kWholeFrame = SIZE_MAX;    // a buffer of the output's frame size
constexpr std::size_t kOneShort = SIZE_MAX - 1;  // one byte short of its last row
constexpr std::size_t kNoBuffer = 0;             // no sample this time

// How a sample lays out the output's rows: packed, or a surface of a wider pitch (as a renderer's
// or a 2D buffer's), 24 bytes a row more than the packed picture's.
enum class Rows { Packed, Wider };
constexpr std::ptrdiff_t kWiderBy = 24;

// A sample of the output's format, every byte kUnwritten until the composer writes; its capacity
// is the frame's (at the layout of its rows), one byte short of its last row, or a number of bytes.
struct Sample {
    Sample(const FrameFormat& format, Rows rows, std::size_t wanted) {
        const ScaleMode mode = ScaleModeOf(format.layout);
        const std::size_t h = std::size_t(std::max(format.height, 0));
        std::size_t whole = FrameBytes(format);
        std::ptrdiff_t pitch = 0;
        if (rows == Rows::Wider) {
            const bool rgb = mode == ScaleMode::Rgb24 || mode == ScaleMode::Rgb32;
            pitch = std::ptrdiff_t(rgb ? (ScalePlaneRowBytes(mode, 0, format.width) + 3) / 4 * 4
                                       : ScalePlaneRowBytes(mode, 0, format.width)) + kWiderBy;
            const std::size_t p = std::size_t(pitch);
            whole = mode == ScaleMode::Nv12 ? p * (h + h / 2) : mode == ScaleMode::I420 ? p * h + 2 * (p / 2) * (h / 2) : p * h;
        }
        memory.assign(whole + 16, kUnwritten);
        if (wanted == kNoBuffer) return;
        buffer = rows == Rows::Wider ? FrameBuffer::Surface(format, memory.data(), whole, pitch)
                                     : FrameBuffer::Packed(format, memory.data(), whole);
        buffer.capacity = wanted == kWholeFrame ? whole : wanted == kOneShort ? LastRowEnd(format) - 1 : wanted;
    }

    // Where the frame's last byte in memory ends (a surface's last row needs no bytes past its own).
    std::size_t LastRowEnd(const FrameFormat& format) const {
        std::ptrdiff_t end = 0;
        const ScaleMode mode = ScaleModeOf(format.layout);
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, format.height); ++i) {
                const std::uint8_t* row = buffer.planes.planes[p].data + i * buffer.planes.planes[p].stride;
                end = std::max(end, row + std::ptrdiff_t(ScalePlaneRowBytes(mode, p, format.width)) - memory.data());
            }
        }
        return std::size_t(end);
    }

    // The picture's rows, top row first, and whether every other byte is unwritten.
    Bytes PictureRows(const FrameFormat& format) const { return RowsAt(format, ScalePicture::Of(buffer.planes)); }
    bool OnlyRowsWritten(const FrameFormat& format) const {
        Bytes rest = memory;
        const ScaleMode mode = ScaleModeOf(format.layout);
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, format.height); ++i) {
                const std::ptrdiff_t at = buffer.planes.planes[p].data + i * buffer.planes.planes[p].stride - memory.data();
                std::fill_n(rest.begin() + at, ScalePlaneRowBytes(mode, p, format.width), kUnwritten);
            }
        }
        return std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == kUnwritten; });
    }
    static Bytes RowsAt(const FrameFormat& format, const ScalePicture& picture) {
        Bytes rows;
        const ScaleMode mode = ScaleModeOf(format.layout);
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            for (std::int32_t i = 0; i < ScalePlaneRows(mode, p, format.height); ++i) {
                const std::uint8_t* row = picture.planes[p].data + i * picture.planes[p].stride;
                rows.insert(rows.end(), row, row + ScalePlaneRowBytes(mode, p, format.width));
            }
        }
        return rows;
    }

    Bytes memory;
    FrameBuffer buffer;  // none for kNoBuffer
};

// Whether a step's whole read says that the next read may fail: as the real reader does for a
// producer that stopped (Foreseen: when the next step's read fails), always, or never.
enum class Risk { Foreseen, Said, Silent };

struct Step {
    std::int32_t state;
    ScaleSize producer;  // the producer's settings
    bool readWorks;
    FrameFormat format;  // the output's format as the frame begins
    Delivered shows;
    ScaleSize asked = {0, 0};  // the format the output is asked to follow; 0 x 0 for none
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
    std::vector<Step> steps;
    ScaleOptions picture = {};  // the options' aspect, mirror and scaling
};

// Unlike any output size the scripts use, so the placeholder has to be scaled wherever it is
// shown. It must stay above kPlaceholder, which is built from it: objects at namespace scope are
// initialized in the order they stand.
const ScaleSize kPlaceholderSize{48, 36};
const Bytes kPlaceholder = RandomNv12(kPlaceholderSize, 7);

const FrameFormat kNv12 = Format(FrameLayout::Nv12, 64, 48);
const FrameFormat kYuy2 = Format(FrameLayout::Yuy2, 64, 48);
const FrameFormat kRgb24 = Format(FrameLayout::Rgb24, 40, 30);
const FrameFormat kI420 = Format(FrameLayout::I420, 20, 16);
const FrameFormat kOther = Format(FrameLayout::Other, 64, 48);
const FrameFormat kWideNv12 = Format(FrameLayout::Nv12, 64, 36);
const FrameFormat kWideYuy2 = Format(FrameLayout::Yuy2, 64, 36);
constexpr ScaleOptions kFitMirroredSmooth{ScaleAspect::Fit, ScaleFilter::Smooth, true};
constexpr ScaleOptions kFill{ScaleAspect::Fill, ScaleFilter::Nearest, false};
const ScaleSize kSmall{32, 24};
const ScaleSize kLarge{80, 60};
constexpr ScaleSize kNoSize{0, 0};

// Runs a script frame by frame. The output's format is the step's, except that one which follows
// the producer takes the format it was asked for from the next frame on, until a step names
// another layout.
void RunScript(const Script& script, Rows rows) {
    SCOPED_TRACE(std::string(script.name) + (rows == Rows::Wider ? ", rows wider than the picture" : ", packed"));
    ScriptedSource source;
    FrameComposer composer(source, script.followProducer, script.picture);
    composer.Prepare(script.steps.front().format,
                     script.placeholder ? PlaceholderView{kPlaceholder.data(), kPlaceholderSize.width, kPlaceholderSize.height}
                                        : PlaceholderView{});
    Bytes lastProducerFrame;
    FrameFormat output = script.steps.front().format;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ", expecting " + NameOf(step.shows));
        source.state = step.state;
        source.settings = CameraSettings{step.producer.width, step.producer.height, kProducerInterval};
        source.readWorks = step.readWorks;
        const bool nextFails = i + 1 < script.steps.size() && !script.steps[i + 1].readWorks;
        source.atRisk = step.risk == Risk::Said || (step.risk == Risk::Foreseen && nextFails);
        source.frame = RandomNv12(step.producer, unsigned(100 + i));  // a new picture every frame
        if (step.format.layout != output.layout || i == 0 || !script.followProducer) output = step.format;

        const Sample sample(output, rows, step.capacity);
        const int looks = source.looks;
        const ComposedFrame frame = composer.Compose(output, sample.buffer);
        EXPECT_EQ(source.looks, looks + 1) << "the producer is looked at once a frame";

        Bytes expected;
        switch (step.shows) {
            case Delivered::ProducerFrame: expected = Scaled(source.frame, step.producer, output, script.picture); break;
            case Delivered::LastFrame: expected = lastProducerFrame; break;
            case Delivered::Placeholder: expected = Scaled(kPlaceholder, kPlaceholderSize, output, script.picture); break;
            case Delivered::Grey: expected.assign(FrameBytes(output), 127); break;
            case Delivered::Nothing: break;
        }
        EXPECT_EQ(frame.delivered, step.shows) << NameOf(frame.delivered);
        if (frame.delivered == Delivered::Nothing) {
            EXPECT_TRUE(std::all_of(sample.memory.begin(), sample.memory.end(), [](std::uint8_t b) { return b == kUnwritten; }))
                << "a frame not delivered was written";
        } else {
            ASSERT_EQ(expected.size(), FrameBytes(output));
            const ScalePicture packed = ScalePicture::Packed(ScaleModeOf(output.layout), output.width, output.height, expected.data());
            EXPECT_TRUE(sample.PictureRows(output) == Sample::RowsAt(output, packed)) << "not the picture expected";
            EXPECT_TRUE(sample.OnlyRowsWritten(output)) << "written between the rows or past the sample";
            if (step.shows == Delivered::ProducerFrame) lastProducerFrame = expected;
        }

        EXPECT_EQ(frame.wantsFormat, step.asked.width != 0);
        if (frame.wantsFormat) {
            EXPECT_EQ(frame.wanted, Format(output.layout, step.asked.width, step.asked.height, kProducerInterval));
            if (script.output == Output::Follows) output = frame.wanted;
        }
    }
}

TEST(FrameComposer, Transitions) {
    const Script scripts[] = {
        {"producer starts, resizes and stops",
         true,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             // A producer that changes its size goes through not ready.
             {kNotReady, kSmall, true, kNv12, Delivered::Placeholder},
             {kRunning, kLarge, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kLarge, true, kNv12, Delivered::Placeholder},
             {kNone, kNoSize, true, kNv12, Delivered::Placeholder},
         }},
        {"producer freezes: the last whole frame again until it publishes",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kRunning, kSmall, false, kNv12, Delivered::LastFrame},
             {kRunning, kSmall, false, kNv12, Delivered::LastFrame},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
         }},
        {"a failure the source did not foresee shows the placeholder: the frame before was not kept",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kNoSize, kWholeFrame, Risk::Silent},
             {kRunning, kSmall, false, kNv12, Delivered::Placeholder},
         }},
        {"a kept frame is forgotten by the next whole one that is not kept: never an older frame",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kNoSize, kWholeFrame, Risk::Said},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kNoSize, kWholeFrame, Risk::Silent},
             {kRunning, kSmall, false, kNv12, Delivered::Placeholder},
         }},
        {"a failed read before any whole frame shows the placeholder",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, false, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
         }},
        {"a failed read without a placeholder shows grey",
         false,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, false, kNv12, Delivered::Grey},
         }},
        {"a producer that stopped forgets its last frame",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, false, kNv12, Delivered::Placeholder},
         }},
        {"unusable producer settings count as not ready, and are looked at again",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, {31, 24}, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
         }},
        {"the output's layout and size change under a producer and under the placeholder",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kRunning, kSmall, true, kYuy2, Delivered::ProducerFrame},
             // The kept frame was made for YUY2: RGB24 has none yet.
             {kRunning, kSmall, false, kRgb24, Delivered::Placeholder},
             {kRunning, kSmall, true, kRgb24, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kRgb24, Delivered::Placeholder},
             {kClosed, kSmall, true, kI420, Delivered::Placeholder},
             // A layout the core cannot draw gets no frame at all.
             {kClosed, kSmall, true, kOther, Delivered::Nothing, kNoSize, 4096},
             {kRunning, kSmall, true, kOther, Delivered::Nothing, kNoSize, 4096},
             {kClosed, kSmall, true, kNv12, Delivered::Placeholder},
         }},
        {"without a placeholder the camera's own picture is grey",
         false,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kNv12, Delivered::Grey},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kYuy2, Delivered::Grey},
         }},
        {"samples too small for the frame get none, whatever the picture",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::Nothing, kNoSize, kOneShort},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kNv12, Delivered::Nothing, kNoSize, 100},
             {kClosed, kSmall, true, kNv12, Delivered::Nothing, kNoSize, kOneShort},
             {kClosed, kSmall, true, kNv12, Delivered::Placeholder},
         }},
        {"frames without a sample follow the producer all the same",
         true,
         false,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::Nothing, kNoSize, kNoBuffer},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kNv12, Delivered::Nothing, kNoSize, kNoBuffer},
             // The producer that left took its kept frame with it: a failed read after it comes
             // back shows the placeholder.
             {kRunning, kSmall, false, kNv12, Delivered::Placeholder},
         }},
        {"in the producer's process the output takes the producer's format, from the next frame on",
         true,
         true,
         Output::Follows,
         {
             {kNone, kNoSize, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kSmall},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kNotReady, kSmall, true, kNv12, Delivered::Placeholder},
             {kRunning, kLarge, true, kNv12, Delivered::ProducerFrame, kLarge},
             // Stopped, the output keeps the producer's last format; the placeholder is shown in it.
             {kClosed, kLarge, true, kNv12, Delivered::Placeholder},
             // Back at the format the output has: nothing to ask.
             {kRunning, kLarge, true, kNv12, Delivered::ProducerFrame},
         }},
        {"in the producer's process an output that refuses is scaled into, and asked once",
         true,
         true,
         Output::Refuses,
         {
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kSmall},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame},
             {kClosed, kSmall, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kSmall},
         }},
        {"the options shape the producer's frames, the last one kept, and the placeholder alike",
         true,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kWideNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kWideNv12, Delivered::ProducerFrame},
             {kRunning, kSmall, false, kWideNv12, Delivered::LastFrame},
             {kClosed, kSmall, true, kWideYuy2, Delivered::Placeholder},
             {kRunning, kLarge, true, kWideYuy2, Delivered::ProducerFrame},
         },
         kFitMirroredSmooth},
        {"fill crops the producer and the placeholder",
         true,
         false,
         Output::Refuses,
         {
             {kNone, kNoSize, true, kWideNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kWideNv12, Delivered::ProducerFrame},
         },
         kFill},
        {"in the producer's process, a size the camera does not offer is scaled, not asked for",
         true,
         true,
         Output::Follows,
         {
             {kRunning, {4098, 2}, true, kNv12, Delivered::ProducerFrame},
             {kRunning, {4098, 2}, true, kNv12, Delivered::ProducerFrame},
             {kNotReady, kSmall, true, kNv12, Delivered::Placeholder},
             {kRunning, kSmall, true, kNv12, Delivered::ProducerFrame, kSmall},
         }},
    };
    for (const Script& script : scripts) {
        RunScript(script, Rows::Packed);
        RunScript(script, Rows::Wider);
    }
}

TEST(FrameComposer, FollowsOneToOneInTheProducersProcess) {
    ScriptedSource source;
    FrameComposer composer(source, true);
    composer.Prepare(kNv12, PlaceholderView{});
    source.state = kRunning;
    source.settings = CameraSettings{kSmall.width, kSmall.height, kProducerInterval};
    source.frame = RandomNv12(kSmall, 3);
    Bytes first(FrameBytes(kNv12));
    const ComposedFrame asking = composer.Compose(kNv12, FrameBuffer::Packed(kNv12, first.data(), first.size()));
    ASSERT_TRUE(asking.wantsFormat);
    EXPECT_EQ(asking.wanted, Format(FrameLayout::Nv12, kSmall.width, kSmall.height, kProducerInterval));
    Bytes sample(FrameBytes(asking.wanted));
    EXPECT_EQ(composer.Compose(asking.wanted, FrameBuffer::Packed(asking.wanted, sample.data(), sample.size())).delivered,
              Delivered::ProducerFrame);
    EXPECT_EQ(sample, source.frame);  // the producer's own bytes, unscaled
}

TEST(FrameComposer, LetsGoOfASourceThatGivesNoFrames) {
    ScriptedSource source;
    FrameComposer composer(source, false);
    composer.Prepare(kNv12, PlaceholderView{});
    Bytes sample(FrameBytes(kNv12));
    const auto frame = [&](bool buffer) {
        return composer.Compose(kNv12, buffer ? FrameBuffer::Packed(kNv12, sample.data(), sample.size()) : FrameBuffer{})
            .delivered;
    };

    EXPECT_EQ(frame(true), Delivered::Grey);  // none there: looked at, and let go of
    EXPECT_EQ(source.closes, 1);
    EXPECT_EQ(frame(false), Delivered::Nothing);  // also without a sample to fill
    EXPECT_EQ(source.closes, 2);
    source.state = kRunning;
    source.settings = CameraSettings{kSmall.width, kSmall.height, kProducerInterval};
    source.frame = RandomNv12(kSmall, 1);
    EXPECT_EQ(frame(true), Delivered::ProducerFrame);
    EXPECT_EQ(source.closes, 2) << "a running producer is held on to";
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(frame(false), Delivered::Nothing);
    EXPECT_EQ(source.reads, 1) << "read only into a sample";
    source.readWorks = false;
    frame(true);  // a failed read lets go too; the next frame opens again
    EXPECT_EQ(source.closes, 3);
}

}  // namespace
