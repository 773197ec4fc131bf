// Bounded random-input test of the media type handling that clients' media types reach
// (VideoFormatOf, BitmapHeaderOf, VideoInfoOf, CloneMediaType): arbitrary major types, subtypes,
// format types, format block sizes and contents. Each format block sits against an inaccessible
// page, alternately after its end and before its start, so a read outside it faults and fails the
// test. The results are compared with the conversion rules written out here once more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "dshow/video_formats.h"
#include "tests/robustness/guarded_block.h"

namespace {

using DShow::VideoFormat;

struct SubtypeCode {
    GUID subtype;
    int32_t code;
};

// The subtypes VideoFormatOf names, first match first.
const SubtypeCode kSubtypes[] = {
    {MEDIASUBTYPE_RGB24, 101}, {MEDIASUBTYPE_RGB32, 101},       {MEDIASUBTYPE_ARGB32, 100},
    {DShow::MEDIASUBTYPE_I420, 200}, {MEDIASUBTYPE_IYUV, 200},  {MEDIASUBTYPE_YV12, 202},
    {MEDIASUBTYPE_NV12, 201},  {DShow::MEDIASUBTYPE_Y800, 203}, {MEDIASUBTYPE_YVYU, 300},
    {MEDIASUBTYPE_YUY2, 301},  {MEDIASUBTYPE_UYVY, 302},        {DShow::MEDIASUBTYPE_H264, 401},
    {MEDIASUBTYPE_MJPG, 400},
};

struct FourCCCode {
    const char* fourCC;
    int32_t code;
};

const FourCCCode kFourCCs[] = {{"ARGB", 100}, {"RGB2", 101}, {"RGB4", 101}, {"I420", 200}, {"IYUV", 200},
                               {"NV12", 201}, {"YV12", 202}, {"Y800", 203}, {"YVYU", 300}, {"YUY2", 301},
                               {"UYVY", 302}, {"HDYC", 303}, {"MJPG", 400}, {"H264", 401}};

uint32_t FourCCValue(const char* text) { return DShow::FourCC(text[0], text[1], text[2], text[3]); }

// A counted IUnknown, to see that copies take and give back their references.
class CountedUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
    ULONG count = 1;
};

class RandomMediaTypes {
public:
    explicit RandomMediaTypes(uint32_t seed) : random_(seed) {}

    uint32_t Next() { return random_(); }
    bool OneIn(uint32_t n) { return Next() % n == 0; }

    GUID AnyGuid() {
        GUID guid;
        guid.Data1 = Next();
        guid.Data2 = static_cast<uint16_t>(Next());
        guid.Data3 = static_cast<uint16_t>(Next());
        for (auto& b : guid.Data4) b = static_cast<uint8_t>(Next());
        return guid;
    }
    GUID FourCCGuid(uint32_t fourCC) {
        GUID guid = MEDIASUBTYPE_YUY2;  // the FourCC-derived subtype family
        guid.Data1 = fourCC;
        return guid;
    }
    uint32_t AnyFourCC() {
        return OneIn(2) ? FourCCValue(kFourCCs[Next() % std::size(kFourCCs)].fourCC) : Next();
    }

    void Fill(AM_MEDIA_TYPE& mt, GuardedBlock& fence, bool againstEnd) {
        mt = AM_MEDIA_TYPE{};
        const uint32_t major = Next() % 8;
        mt.majortype = major < 6 ? MEDIATYPE_Video : major == 6 ? MEDIATYPE_Audio : AnyGuid();
        switch (Next() % 4) {
            case 0: mt.subtype = kSubtypes[Next() % std::size(kSubtypes)].subtype; break;
            case 1: mt.subtype = FourCCGuid(AnyFourCC()); break;
            case 2: mt.subtype = GUID_NULL; break;
            default: mt.subtype = AnyGuid(); break;
        }
        switch (Next() % 5) {
            case 0:
            case 1: mt.formattype = FORMAT_VideoInfo; break;
            case 2: mt.formattype = FORMAT_VideoInfo2; break;
            case 3: mt.formattype = FORMAT_None; break;
            default: mt.formattype = AnyGuid(); break;
        }
        mt.bFixedSizeSamples = Next() % 2;
        mt.lSampleSize = Next();
        // Sizes around the two headers' lengths matter most; sometimes up to a page.
        static const uint32_t kEdges[] = {0, 1, 40, 47, 48, 87, 88, 89, 111, 112, 113, 131};
        uint32_t bytes = OneIn(3) ? Next() % (fence.PageBytes() + 1) : kEdges[Next() % std::size(kEdges)];
        if (OneIn(4)) bytes = bytes + (Next() % 3) - 1;
        if (bytes > fence.PageBytes()) bytes = static_cast<uint32_t>(fence.PageBytes());
        mt.cbFormat = bytes;
        mt.pbFormat = fence.Place(bytes, againstEnd);
        for (uint32_t i = 0; i < bytes; ++i) mt.pbFormat[i] = static_cast<BYTE>(Next());
        // A bitmap header with a FourCC that matters, where there is room for one.
        const size_t header = IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) ? 72 : 48;
        if (bytes >= header + sizeof(BITMAPINFOHEADER) && !OneIn(4)) {
            reinterpret_cast<BITMAPINFOHEADER*>(mt.pbFormat + header)->biCompression = AnyFourCC();
        }
        if (OneIn(16)) mt.pbFormat = nullptr;  // a size without a block
        if (OneIn(16)) mt.cbFormat = 0;        // a block without a size: passed on, never freed
    }

private:
    std::mt19937 random_;
};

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

uint32_t Iterations() {
    const char* text = std::getenv("VCAM_RANDOM_ITERATIONS");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 200000;
}

TEST(MediaTypeRandomInput, ConversionAndCopiesStayInsideTheFormatBlock) {
    GuardedBlock fence;
    ASSERT_TRUE(fence.Valid());
    const uint32_t seed = std::random_device{}();
    RandomMediaTypes random(seed);
    CountedUnknown unknown;
    const uint32_t iterations = Iterations();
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
