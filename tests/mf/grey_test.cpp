// The media source with no placeholder picture beside its DLL and no producer: every listed format
// carries mid-grey, byte for byte.
#include "tests/mf/media_source_support.h"

namespace {

using namespace VcamTest;

TEST(MediaSourceWithoutPicture, EveryFormatIsMidGrey) {
    VcamTest::ComApartment com;
    MfScope mf;
    ASSERT_TRUE(mf.Started());
    CameraDll dll;
    ASSERT_EQ(GetFileAttributesW(BesideProgram(kPlaceholderFileName).c_str()), INVALID_FILE_ATTRIBUTES);
    auto lister = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
    ASSERT_TRUE(lister);
    const auto types = NativeTypes(lister.Get());
    ASSERT_EQ(types.size(), 6u);  // both layouts at the three common sizes
    for (const auto& type : types) {
        const TypeFacts facts = FactsOf(type.Get());
        SCOPED_TRACE(facts.subtype.Data1);
        auto reader = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, type.Get()), S_OK);
        const std::vector<uint8_t> grey(
            ScaleTargetBytes(ModeOf(facts.subtype), int32_t(facts.width), int32_t(facts.height)), 127);
        for (int i = 0; i < 2; ++i) {
            const ReadFrame frame = ReadOne(reader.Get());
            ASSERT_EQ(frame.result, S_OK);
            EXPECT_TRUE(frame.bytes == grey) << i;
        }
    }
}

}  // namespace
