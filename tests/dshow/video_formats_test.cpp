// Media types: the builder, the conversion back to a code, the bitmap header lookup, and the
// copy/clear/clone memory rules.
#include "dshow/video_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace DShow {
namespace {

// A pUnk whose reference count the tests read.
class CountedUnknown : public IUnknown {
public:
    // Follows the COM contract: a null out pointer gives E_POINTER, IUnknown is the one interface
    // answered, and other requests null the caller's pointer before failing.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *object = this;
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++count); }
    // Only counts down and never deletes, so a CountedUnknown can live on the test's stack and its
    // count stays readable after the last Release.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--count); }
    // Starts at 1 for the test's own reference, so a test whose media types have released
    // everything ends at 1, not 0.
    long count = 1;
};

// Casts without checking, so callers first assert that pbFormat is set and cbFormat covers a whole
// VIDEOINFOHEADER.
const VIDEOINFOHEADER& InfoOf(const AM_MEDIA_TYPE& mt) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

// One row of the builder's table: code, size and interval go in, and the remaining fields are what
// the media type must then hold.
struct BuildCase {
    int32_t code;
    int32_t width, height;
    REFERENCE_TIME interval;
    const GUID* subtype;
    uint32_t fourCC;
    WORD planes, bits;
    // Expected in both lSampleSize and biSizeImage. It is 0 for the rows that have no planes or
    // bit count.
    LONG imageSize;
    // Whole bytes per second, times 8. For 1920x1080 NV12, 3110400 * 10000000 / 333333 truncates
    // to 93312093, and 8 times that is 746496744. Multiplying by 8 before the division would give
    // 746496746 and fail the row.
    DWORD bitRate;
};

TEST(BuildVideoMediaType, FillsEveryFieldFromTheCatalogue) {
    // The edge rows matter most. 641x481 NV12 has an odd pixel count, so 308321 * 3 / 2 truncates
    // to 462481. A 322-pixel RGB24 row is 966 bytes padded to 968, so two rows take 1936. Code 303
    // has a FourCC but no subtype, 999 has neither, and the interval of 0 must give bit rate 0
    // rather than divide by zero.
    const BuildCase cases[] = {
        {201, 1920, 1080, 333333, &MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), 2, 12, 3110400, 746496744},
        {301, 1920, 1080, 333333, &MEDIASUBTYPE_YUY2, FourCC('Y', 'U', 'Y', '2'), 1, 16, 4147200, 995328992},
        {200, 1280, 720, 333333, &MEDIASUBTYPE_I420, FourCC('I', '4', '2', '0'), 3, 12, 1382400, 331776328},
        {201, 641, 481, 333333, &MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), 2, 12, 462481, 110995544},
        {202, 640, 480, 333333, &MEDIASUBTYPE_YV12, FourCC('Y', 'V', '1', '2'), 2, 12, 460800, 110592104},
        {203, 640, 480, 333333, &MEDIASUBTYPE_Y800, FourCC('Y', '8', '0', '0'), 1, 8, 307200, 73728072},
        {100, 320, 240, 333333, &MEDIASUBTYPE_ARGB32, FourCC('A', 'R', 'G', 'B'), 1, 32, 307200, 73728072},
        // The RGB bitmaps are BI_RGB (0), as applications read them; RGB24 rows are padded to 4 bytes.
        {101, 320, 240, 333333, &MEDIASUBTYPE_RGB32, BI_RGB, 1, 32, 307200, 73728072},
        {102, 320, 240, 333333, &MEDIASUBTYPE_RGB24, BI_RGB, 1, 24, 230400, 55296048},
        {102, 322, 2, 333333, &MEDIASUBTYPE_RGB24, BI_RGB, 1, 24, 1936, 464640},
        {401, 1280, 720, 333333, &MEDIASUBTYPE_H264, FourCC('H', '2', '6', '4'), 0, 0, 0, 0},
        {303, 1280, 720, 333333, &GUID_NULL, FourCC('H', 'D', 'Y', 'C'), 0, 0, 0, 0},
        {999, 1280, 720, 333333, &GUID_NULL, 0, 0, 0, 0, 0},
        {201, 1920, 1080, 0, &MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), 2, 12, 3110400, 0},
    };
    for (const BuildCase& c : cases) {
        // Codes repeat in the table, so a failure is labelled with size and interval too.
        SCOPED_TRACE(testing::Message() << c.code << " " << c.width << "x" << c.height << " " << c.interval);
        MediaType mt;
        BuildVideoMediaType(mt, VideoFormat(c.code), c.width, c.height, c.interval);

        EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(mt.subtype, *c.subtype));
        EXPECT_TRUE(IsEqualGUID(mt.formattype, FORMAT_VideoInfo));
        // Holds for every row, including H264 and the unknown code, whose sample size is 0.
        EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
        EXPECT_EQ(mt.bTemporalCompression, FALSE);
        EXPECT_EQ(mt.lSampleSize, ULONG(c.imageSize));
        EXPECT_EQ(mt.pUnk, nullptr);
        // 88 is two 16-byte rectangles, 16 bytes of rates and frame time, and the 40-byte bitmap
        // header. These two checks are ASSERTs because InfoOf reads through the pointer next.
        ASSERT_EQ(mt.cbFormat, 88u);
        ASSERT_NE(mt.pbFormat, nullptr);

        const VIDEOINFOHEADER& vih = InfoOf(mt);
        const RECT expectedRect{0, 0, c.width, c.height};
        // RECT has no equality operator; it is four LONGs without padding, so comparing bytes
        // compares the values.
        EXPECT_EQ(std::memcmp(&vih.rcSource, &expectedRect, sizeof expectedRect), 0);
        EXPECT_EQ(std::memcmp(&vih.rcTarget, &expectedRect, sizeof expectedRect), 0);
        EXPECT_EQ(vih.dwBitRate, c.bitRate);
        EXPECT_EQ(vih.dwBitErrorRate, 0u);
        EXPECT_EQ(vih.AvgTimePerFrame, c.interval);
        EXPECT_EQ(vih.bmiHeader.biSize, 40u);
        EXPECT_EQ(vih.bmiHeader.biWidth, c.width);
        EXPECT_EQ(vih.bmiHeader.biHeight, c.height);  // positive, the RGB codes included
        EXPECT_EQ(vih.bmiHeader.biPlanes, c.planes);
        EXPECT_EQ(vih.bmiHeader.biBitCount, c.bits);
        EXPECT_EQ(vih.bmiHeader.biCompression, c.fourCC);
        EXPECT_EQ(vih.bmiHeader.biSizeImage, DWORD(c.imageSize));
        EXPECT_EQ(vih.bmiHeader.biXPelsPerMeter, 0);
        EXPECT_EQ(vih.bmiHeader.biYPelsPerMeter, 0);
        EXPECT_EQ(vih.bmiHeader.biClrUsed, 0u);
        EXPECT_EQ(vih.bmiHeader.biClrImportant, 0u);
    }
}

TEST(BuildVideoMediaType, MissingSubtypesHaveTheirFourCCInTheFirstField) {
    EXPECT_EQ(MEDIASUBTYPE_I420.Data1, FourCC('I', '4', '2', '0'));
    EXPECT_EQ(MEDIASUBTYPE_Y800.Data1, FourCC('Y', '8', '0', '0'));
    EXPECT_EQ(MEDIASUBTYPE_H264.Data1, FourCC('H', '2', '6', '4'));
    // The FourCC-derived subtypes share the rest of MEDIASUBTYPE_NV12.
    for (const GUID* g : {&MEDIASUBTYPE_I420, &MEDIASUBTYPE_Y800, &MEDIASUBTYPE_H264}) {
        // Compares the 16 - 4 = 12 bytes from Data2 to the end of the GUID, leaving out Data1,
        // which holds the FourCC.
        EXPECT_EQ(std::memcmp(&g->Data2, &MEDIASUBTYPE_NV12.Data2, sizeof(GUID) - 4), 0);
    }
}

// A media type with the given major type, subtype, format type and FourCC in a block of
// blockSize bytes (the bitmap header where the format type puts it, when it fits).
struct ProposedType {
    MediaType mt;
    std::vector<BYTE> block;

    ProposedType(const GUID& major, const GUID& subtype, const GUID& formatType, uint32_t fourCC,
                 size_t blockSize) {
        mt.majortype = major;
        mt.subtype = subtype;
        mt.formattype = formatType;
        block.assign(blockSize, 0);
        // VIDEOINFOHEADER2 has 24 more bytes ahead of its bitmap header than VIDEOINFOHEADER,
        // hence 72 instead of 48. Other format types also get 48, so the WaveFormatEx case carries
        // a FourCC that a careless lookup would find.
        const size_t offset = IsEqualGUID(formatType, FORMAT_VideoInfo2) ? 72 : 48;
        // biCompression sits 16 bytes into the bitmap header and takes 4, hence the + 20. An
        // 87-byte block still receives its FourCC at 64, so rejecting it can only come from the
        // length check.
        if (blockSize >= offset + 20) std::memcpy(&block[offset + 16], &fourCC, 4);
        // Borrowed: cbFormat is cleared before the MediaType frees anything.
        mt.cbFormat = ULONG(blockSize);
        // An empty vector may return a non-null data(), so the case without a block sets the null
        // explicitly.
        mt.pbFormat = blockSize ? block.data() : nullptr;
    }
    ~ProposedType() {
        // The destructor body runs before the members are destroyed, so mt is already empty when
        // its own destructor runs and the vector alone frees the block.
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
};

TEST(VideoFormatOf, SubtypesMapInTheirOrder) {
    struct Case {
        const GUID* subtype;
        int32_t code;
    };
    // I420 and IYUV both give 200, so the mapping is not one to one.
    const Case cases[] = {
        {&MEDIASUBTYPE_RGB24, 102}, {&MEDIASUBTYPE_RGB32, 101}, {&MEDIASUBTYPE_ARGB32, 100},
        {&MEDIASUBTYPE_I420, 200},  {&MEDIASUBTYPE_IYUV, 200},  {&MEDIASUBTYPE_YV12, 202},
        {&MEDIASUBTYPE_NV12, 201},  {&MEDIASUBTYPE_Y800, 203},  {&MEDIASUBTYPE_YVYU, 300},
        {&MEDIASUBTYPE_YUY2, 301},  {&MEDIASUBTYPE_UYVY, 302},  {&MEDIASUBTYPE_H264, 401},
        {&MEDIASUBTYPE_MJPG, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The subtype decides even when the block's FourCC names something else.
        ProposedType proposed(MEDIATYPE_Video, *c.subtype, FORMAT_VideoInfo, FourCC('H', 'D', 'Y', 'C'), 88);
        VideoFormat code{};
        ASSERT_TRUE(VideoFormatOf(&proposed.mt, code));
        EXPECT_EQ(int32_t(code), c.code);
    }
}

TEST(VideoFormatOf, UnknownSubtypesFallBackToTheBitmapHeader) {
    struct Case {
        const GUID* formatType;
        size_t blockSize;
        uint32_t fourCC;
        bool recognised;
        int32_t code;
    };
    // The fallback accepts 'RGB2' as 101 and IYUV as 200. The 87 and 111 byte rows are one byte
    // short of a complete format block.
    const Case cases[] = {
        {&FORMAT_VideoInfo2, 112, FourCC('H', 'D', 'Y', 'C'), true, 303},
        {&FORMAT_VideoInfo, 88, FourCC('H', 'D', 'Y', 'C'), true, 303},
        {&FORMAT_VideoInfo, 88, FourCC('R', 'G', 'B', '2'), true, 101},
        {&FORMAT_VideoInfo2, 112, FourCC('I', 'Y', 'U', 'V'), true, 200},
        {&FORMAT_VideoInfo, 88, FourCC('X', 'Y', 'Z', 'W'), false, 0},
        {&FORMAT_VideoInfo, 87, FourCC('H', 'D', 'Y', 'C'), false, 0},    // header cut short
        {&FORMAT_VideoInfo2, 111, FourCC('H', 'D', 'Y', 'C'), false, 0},  // header cut short
        {&FORMAT_VideoInfo, 0, 0, false, 0},                               // no block
        {&FORMAT_WaveFormatEx, 88, FourCC('H', 'D', 'Y', 'C'), false, 0},  // no bitmap header
    };
    // Shares its tail with the FourCC-derived subtypes, so only the first field makes it unknown.
    const GUID unknownSubtype = {0x12345678, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.blockSize << " fourcc " << std::hex << c.fourCC);
        ProposedType proposed(MEDIATYPE_Video, unknownSubtype, *c.formatType, c.fourCC, c.blockSize);
        VideoFormat code{};
        EXPECT_EQ(VideoFormatOf(&proposed.mt, code), c.recognised);
        // The code is compared only on success; its value after a failure is left open.
        if (c.recognised) {
            EXPECT_EQ(int32_t(code), c.code);
        }
    }
}

TEST(VideoFormatOf, NonVideoAndMissingMediaTypesFail) {
    // Subtype and FourCC both name NV12 here, so the major type is the only ground for refusing
    // it.
    ProposedType audio(MEDIATYPE_Audio, MEDIASUBTYPE_NV12, FORMAT_VideoInfo, FourCC('N', 'V', '1', '2'), 88);
    VideoFormat code{};
    EXPECT_FALSE(VideoFormatOf(&audio.mt, code));
    EXPECT_FALSE(VideoFormatOf(nullptr, code));
}

TEST(BitmapHeaderOf, FindsTheHeaderOnlyInsideTheBlock) {
    ProposedType info(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, 0, 88);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(BitmapHeaderOf(&info.mt)), info.block.data() + 48);
    ProposedType info2(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, 0, 112);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(BitmapHeaderOf(&info2.mt)), info2.block.data() + 72);
    // 60 bytes reach past offset 48 but cannot hold the 40-byte header, which ends at 88.
    ProposedType shortInfo(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, 0, 60);
    EXPECT_EQ(BitmapHeaderOf(&shortInfo.mt), nullptr);
    EXPECT_EQ(BitmapHeaderOf(nullptr), nullptr);

    EXPECT_EQ(VideoInfoOf(&info.mt), reinterpret_cast<const VIDEOINFOHEADER*>(info.block.data()));
    // A VideoInfo2 block is long enough but laid out differently, so VideoInfoOf must go by the
    // format type and not by size alone.
    EXPECT_EQ(VideoInfoOf(&info2.mt), nullptr);
    ProposedType almost(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, 0, 87);
    EXPECT_EQ(VideoInfoOf(&almost.mt), nullptr);
}

TEST(DeepCopyMediaType, TheCopyOwnsItsBlockAndAReferenceOnPUnk) {
    // Declared before the media types so that it outlives them, since they may still release it
    // when they are destroyed.
    CountedUnknown unknown;
    MediaType source;
    BuildVideoMediaType(source, VideoFormat::NV12, 1920, 1080, 333333);
    source.pUnk = &unknown;
    unknown.AddRef();  // the reference source holds

    MediaType copy;
    ASSERT_EQ(DeepCopyMediaType(&copy, &source), S_OK);
    EXPECT_NE(copy.pbFormat, source.pbFormat);
    EXPECT_EQ(copy.cbFormat, 88u);
    EXPECT_EQ(std::memcmp(copy.pbFormat, source.pbFormat, 88), 0);
    EXPECT_EQ(copy.pUnk, &unknown);
    // One reference each for the test, source and copy. Clearing the copy brings the count to 2,
    // and resetting source to 1.
    EXPECT_EQ(unknown.count, 3);

    // A snapshot taken before the clear, to show afterwards that the copy's release did not touch
    // the source's bytes.
    std::vector<BYTE> kept(source.pbFormat, source.pbFormat + 88);
    ClearMediaType(copy);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unknown.count, 2);
    EXPECT_EQ(std::memcmp(source.pbFormat, kept.data(), 88), 0);  // the source's block is intact

    source.Reset();
    EXPECT_EQ(unknown.count, 1);
}

TEST(DeepCopyMediaType, MissingRecordsGiveSFalse) {
    MediaType mt;
    // S_FALSE passes SUCCEEDED, so callers that need a real copy must compare with S_OK.
    EXPECT_EQ(DeepCopyMediaType(nullptr, &mt), S_FALSE);
    EXPECT_EQ(DeepCopyMediaType(&mt, nullptr), S_FALSE);
}

TEST(DeepCopyMediaType, ABlockWithoutLengthPassesItsPointerOnAndIsNeverFreed) {
    BYTE borrowed[4] = {};
    // Plain AM_MEDIA_TYPE records have no destructor, so the explicit ClearMediaType call is the
    // only cleanup here. With cbFormat at 0 it must leave pbFormat alone.
    AM_MEDIA_TYPE source{};
    source.pbFormat = borrowed;
    AM_MEDIA_TYPE copy{};
    ASSERT_EQ(DeepCopyMediaType(&copy, &source), S_OK);
    EXPECT_EQ(copy.pbFormat, borrowed);
    ClearMediaType(copy);  // would crash if it freed the borrowed pointer
    EXPECT_EQ(copy.pbFormat, borrowed);
}

TEST(CloneMediaType, GivesATaskMemoryRecordWithItsOwnBlock) {
    MediaType source;
    BuildVideoMediaType(source, VideoFormat::YUY2, 640, 480, 666666);
    AM_MEDIA_TYPE* clone = CloneMediaType(source);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->pbFormat, source.pbFormat);
    EXPECT_EQ(clone->cbFormat, source.cbFormat);
    EXPECT_EQ(std::memcmp(clone->pbFormat, source.pbFormat, source.cbFormat), 0);
    EXPECT_TRUE(IsEqualGUID(clone->subtype, MEDIASUBTYPE_YUY2));
    // Releases the record as well as its format block; the null call after it must do nothing.
    FreeClonedMediaType(clone);
    FreeClonedMediaType(nullptr);
}

TEST(MediaTypeValue, MovesTransferOwnershipAndCopyFromDeepCopies) {
    CountedUnknown unknown;
    MediaType first;
    BuildVideoMediaType(first, VideoFormat::NV12, 64, 48, 333333);
    first.pUnk = &unknown;
    unknown.AddRef();
    // Remembered before the move, because first gives the pointer up; finding the same address
    // later proves the block was handed over and not copied.
    BYTE* block = first.pbFormat;

    MediaType second(std::move(first));
    EXPECT_EQ(second.pbFormat, block);
    EXPECT_EQ(first.pbFormat, nullptr);
    EXPECT_EQ(first.cbFormat, 0u);
    EXPECT_EQ(first.pUnk, nullptr);
    // Still 2: the move hands over the existing reference without an AddRef, whereas CopyFrom
    // below adds a third.
    EXPECT_EQ(unknown.count, 2);

    MediaType third;
    ASSERT_EQ(third.CopyFrom(second), S_OK);
    EXPECT_NE(third.pbFormat, second.pbFormat);
    EXPECT_EQ(unknown.count, 3);

    // Move assignment must drop what third already held, its own block and reference, before
    // taking over second's. That takes the count from 3 to 2.
    third = std::move(second);
    EXPECT_EQ(third.pbFormat, block);
    EXPECT_EQ(unknown.count, 2);
    third.Reset();
    EXPECT_EQ(unknown.count, 1);
    EXPECT_EQ(third.cbFormat, 0u);
}

}  // namespace
}  // namespace DShow
