// Bounded random-input test of the media type handling that clients' media types reach
// (VideoFormatOf, BitmapHeaderOf, VideoInfoOf, CloneMediaType): arbitrary major types, subtypes,
// format types, format block sizes and contents. Each format block sits against an inaccessible
// page, alternately after its end and before its start, so a read outside it faults and fails the
// test. The results are compared with the conversion rules written out here once more.
#include <gtest/gtest.h>

#include "tests/robustness/random_media_types.h"

namespace {

using DShow::VideoFormat;

// The code the conversion rules give, or -1 when they fail.
int32_t ExpectedCode(const AM_MEDIA_TYPE& mt) {
    if (!IsEqualGUID(mt.majortype, MEDIATYPE_Video)) return -1;
    for (const SubtypeCode& entry : kSubtypes) {
        if (IsEqualGUID(mt.subtype, entry.subtype)) return entry.code;
    }
    const BYTE* header = nullptr;
    if (mt.pbFormat != nullptr && IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= 88) {
        header = mt.pbFormat + 48;
    } else if (mt.pbFormat != nullptr && IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= 112) {
        header = mt.pbFormat + 72;
    }
    if (header == nullptr) return -1;
    const uint32_t fourCC = reinterpret_cast<const BITMAPINFOHEADER*>(header)->biCompression;
    for (const FourCCCode& entry : kFourCCs) {
        if (FourCCValue(entry.fourCC) == fourCC) return entry.code;
    }
    return -1;
}

TEST(MediaTypeRandomInput, ConversionAndCopiesStayInsideTheFormatBlock) {
    GuardedBlock fence;
    ASSERT_TRUE(fence.Valid());
    const uint32_t seed = RandomSeed();
    RandomMediaTypes random(seed);
    CountedUnknown unknown;
    const uint32_t iterations = RandomIterations(200000);
    for (uint32_t i = 0; i < iterations; ++i) {
        AM_MEDIA_TYPE mt;
        random.Fill(mt, fence, i % 2 == 0);
        if (random.OneIn(8)) mt.pUnk = &unknown;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", iteration " << i << ", cbFormat " << mt.cbFormat);

        VideoFormat code{};
        const bool known = DShow::VideoFormatOf(&mt, code);
        const int32_t expected = ExpectedCode(mt);
        ASSERT_EQ(known, expected != -1);
        if (known) {
            ASSERT_EQ(static_cast<int32_t>(code), expected);
        }

        const BITMAPINFOHEADER* bmi = DShow::BitmapHeaderOf(&mt);
        if (bmi != nullptr) {
            const BYTE* at = reinterpret_cast<const BYTE*>(bmi);
            ASSERT_TRUE(at >= mt.pbFormat && at + sizeof(BITMAPINFOHEADER) <= mt.pbFormat + mt.cbFormat);
        }
        const VIDEOINFOHEADER* vih = DShow::VideoInfoOf(&mt);
        if (vih != nullptr) {
            ASSERT_TRUE(IsEqualGUID(mt.formattype, FORMAT_VideoInfo));
            ASSERT_EQ(reinterpret_cast<const BYTE*>(vih), mt.pbFormat);
            ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
        }

        AM_MEDIA_TYPE* copy = DShow::CloneMediaType(mt);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->cbFormat, mt.cbFormat);
        if (mt.cbFormat != 0 && mt.pbFormat != nullptr) {
            ASSERT_NE(copy->pbFormat, mt.pbFormat);
            ASSERT_EQ(memcmp(copy->pbFormat, mt.pbFormat, mt.cbFormat), 0);
        }
        DShow::FreeClonedMediaType(copy);
        ASSERT_EQ(unknown.count, 1u) << "a copy kept or dropped a reference on pUnk";
    }
    RecordProperty("iterations", static_cast<int>(iterations));
}

}  // namespace
