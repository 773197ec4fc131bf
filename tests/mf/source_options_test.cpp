// The media source with options, in the options prefix, through Wine's source reader: a 4:3
// producer fitted into 16:9 with black bars, mirror and smooth scaling and the placeholder shaped
// as the scaler's reference renders them, and the options' format first among the stream's own.
#include "tests/mf/media_source_support.h"

#include <memory>

#include "tests/camera/producer_feed.h"
#include "tests/kernels/scale_reference.h"
#include "tests/support/options_file.h"

namespace {

using namespace VcamTest;
using Bytes = std::vector<uint8_t>;

// Checks that options reach the frames and types an application gets from a media source. Each
// picture test puts an options object in place, renders the expected picture with the scaler's
// reference from the same input bytes, and has the fixture read a new source until a frame
// matches. Options, and a producer where one is wanted, must exist before the reading starts,
// because the source is created inside the read helpers. The last test reads no frames and asks
// the source's type handler instead.
class SourceOptionsTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the DLL object goes first and the COM apartment
    // last.
    VcamTest::ComApartment com;
    MfScope mf;
    CameraDll dll;

    // A reader over a new source, reading the listed type of this subtype and size.
    ComPtr<IMFSourceReader> ReaderAt(const GUID& subtype, UINT32 width, UINT32 height) {
        auto reader = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
        if (!reader) return nullptr;
        for (const auto& type : NativeTypes(reader.Get())) {
            const TypeFacts facts = FactsOf(type.Get());
            if (IsEqualGUID(facts.subtype, subtype) && facts.width == width && facts.height == height) {
                // A refused type is recorded as a failure but does not stop here: the ASSERT
                // macros need a void function. The first match wins, whatever its frame rate.
                EXPECT_EQ(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, type.Get()),
                          S_OK);
                return reader;
            }
        }
        ADD_FAILURE() << "no such type listed";
        return nullptr;
    }

    // Whether one of the first frames read is exactly the picture.
    ::testing::AssertionResult Reads(const GUID& subtype, UINT32 width, UINT32 height, const Bytes& picture) {
        const auto reader = ReaderAt(subtype, width, height);
        if (!reader) return ::testing::AssertionFailure() << "no reader";
        // Frames that differ are skipped, up to 30 of them, while a failed read ends the search at
        // once. A match needs equal length and equal bytes.
        for (int i = 0; i < 30; ++i) {
            const ReadFrame frame = ReadOne(reader.Get());
            if (FAILED(frame.result)) return ::testing::AssertionFailure() << "read failed: " << frame.result;
            if (frame.bytes == picture) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no frame was the picture";
    }
};

ScaleSpec SpecOf(ScaleMode mode, ScaleSize source, ScaleSize target, const ScaleOptions& picture) {
    return ScaleSpec::For(mode).WithSource(source).WithTarget(target).WithOptions(picture);
}

TEST_F(SourceOptionsTest, FitShowsA4To3ProducerIn16To9WithBlackBars) {
    ASSERT_TRUE(mf.Started());
    const OptionsFile options("aspect = fit\n");
    const Bytes frame = PlainNv12(640, 480, 200, 90, 160);
    const auto producer = ProducerShowing(640, 480, frame);
    ASSERT_TRUE(producer);
    for (const GUID& subtype : {MFVideoFormat_NV12, MFVideoFormat_YUY2}) {
        SCOPED_TRACE(subtype.Data1);
        // The options text names only the aspect, so nearest filtering and no mirror are the
        // defaults the byte comparison also checks.
        const ScaleSpec spec =
            SpecOf(ModeOf(subtype), {640, 480}, {1280, 720}, {ScaleAspect::Fit, ScaleFilter::Nearest, false});
        // Height limits the fit: 720 / 480 = 1.5, so the width is 640 * 1.5 = 960 and each bar is
        // (1280 - 960) / 2 = 160 columns.
        EXPECT_EQ(ScaleRectangles(spec).target, (ScaleRect{160, 0, 960, 720}));
        const Bytes expected = ScaleReference::Render(spec, frame.data());
        // The edges of the picture in the first luma row: black up to column 160 and from 1120.
        if (ModeOf(subtype) == ScaleMode::Nv12) {
            // In NV12 the buffer opens with one luma byte per pixel, so the index is the column;
            // YUY2 interleaves chroma, and these indices would not fit it. The picture ends before
            // column 160 + 960 = 1120.
            EXPECT_EQ(expected[159], 16);
            EXPECT_EQ(expected[160], 200);
            EXPECT_EQ(expected[1119], 200);
            EXPECT_EQ(expected[1120], 16);
        }
        EXPECT_TRUE(Reads(subtype, 1280, 720, expected));
    }
}

TEST_F(SourceOptionsTest, MirrorAndSmoothShapeTheProducerAndThePlaceholderAsTheReferenceSays) {
    ASSERT_TRUE(mf.Started());
    const OptionsFile options("mirror = on\nscaling = smooth\naspect = fill\n");
    const ScaleOptions chosen{ScaleAspect::Fill, ScaleFilter::Smooth, true};
    PlaceholderPicture placeholder;
    ASSERT_TRUE(DecodePlaceholderFile(BesideProgram(kPlaceholderFileName).c_str(), placeholder));
    const ScaleSize placeholderSize{int32_t(placeholder.width), int32_t(placeholder.height)};
    // This must come before the producer exists, so that the source has only the placeholder to
    // show.
    EXPECT_TRUE(Reads(MFVideoFormat_YUY2, 640, 480,
                      ScaleReference::Render(SpecOf(ScaleMode::Yuy2, placeholderSize, {640, 480}, chosen),
                                             placeholder.nv12.data())));

    // A detailed picture is needed because a plain one would look the same mirrored or smoothed.
    const Bytes frame = DetailedNv12(1920, 1080);
    const auto producer = ProducerShowing(1920, 1080, frame);
    ASSERT_TRUE(producer);
    const Bytes expected = ScaleReference::Render(SpecOf(ScaleMode::Yuy2, {1920, 1080}, {1280, 720}, chosen), frame.data());
    // Guards the check below: if the default options rendered the same bytes, a match would prove
    // nothing. Both sizes are 16:9, so the difference has to come from the mirror or the filter.
    ASSERT_NE(expected, ScaleReference::Render(SpecOf(ScaleMode::Yuy2, {1920, 1080}, {1280, 720}, {}), frame.data()));
    EXPECT_TRUE(Reads(MFVideoFormat_YUY2, 1280, 720, expected));
}

TEST_F(SourceOptionsTest, TheOptionsFormatIsListedAfterTheDefaultsAndCurrent) {
    ASSERT_TRUE(mf.Started());
    const OptionsFile options("size = 800x600\nfps = 29.97\n");
    const auto source = NewMediaSource<IMFMediaSource>(dll);
    ASSERT_TRUE(source);
    const ComPtr<IMFMediaTypeHandler> handler = TypeHandlerOf(source.Get());
    ASSERT_TRUE(handler);
    DWORD count = 0;
    ASSERT_EQ(handler->GetMediaTypeCount(&count), S_OK);
    EXPECT_EQ(count, 8u);  // the defaults, the options' format, 640x480 and 1280x720, in both layouts
    ComPtr<IMFMediaType> third;
    // Indexes 0 and 1 are the default size in its two layouts, so 2 is the first type from the
    // options.
    ASSERT_EQ(handler->GetMediaTypeByIndex(2, third.GetAddressOf()), S_OK);
    const TypeFacts facts = FactsOf(third.Get());
    EXPECT_EQ(facts.width, 800u);
    EXPECT_EQ(facts.height, 600u);
    // 29.97 is expected as the exact ratio 30000/1001, not as a rounded decimal.
    EXPECT_EQ(facts.numerator, 30000u);
    EXPECT_EQ(facts.denominator, 1001u);
    ComPtr<IMFMediaType> current;
    ASSERT_EQ(handler->GetCurrentMediaType(current.GetAddressOf()), S_OK);
    // No other listed size is 800 wide, so the width alone shows that the options' format is
    // current.
    EXPECT_EQ(FactsOf(current.Get()).width, 800u);
}

}  // namespace
