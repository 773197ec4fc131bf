// Random media types for the bounded random-input tests: arbitrary major types, subtypes (known,
// FourCC-derived, any), format types and format block sizes around the headers' lengths, each
// format block placed against an inaccessible page so that a read outside it faults.
#ifndef VCAM_TESTS_ROBUSTNESS_RANDOM_MEDIA_TYPES_H
#define VCAM_TESTS_ROBUSTNESS_RANDOM_MEDIA_TYPES_H

#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>

#include "dshow/video_formats.h"
#include "tests/robustness/guarded_block.h"

struct SubtypeCode {
    GUID subtype;
    int32_t code;
};

// The subtypes VideoFormatOf names, first match first.
inline const SubtypeCode kSubtypes[] = {
    {MEDIASUBTYPE_RGB24, 102}, {MEDIASUBTYPE_RGB32, 101},       {MEDIASUBTYPE_ARGB32, 100},
    {DShow::MEDIASUBTYPE_I420, 200}, {MEDIASUBTYPE_IYUV, 200},  {MEDIASUBTYPE_YV12, 202},
    {MEDIASUBTYPE_NV12, 201},  {DShow::MEDIASUBTYPE_Y800, 203}, {MEDIASUBTYPE_YVYU, 300},
    {MEDIASUBTYPE_YUY2, 301},  {MEDIASUBTYPE_UYVY, 302},        {DShow::MEDIASUBTYPE_H264, 401},
    {MEDIASUBTYPE_MJPG, 400},
};

struct FourCCCode {
    const char* fourCC;
    int32_t code;
};

inline const FourCCCode kFourCCs[] = {{"ARGB", 100}, {"RGB2", 101}, {"RGB4", 101}, {"I420", 200}, {"IYUV", 200},
                               {"NV12", 201}, {"YV12", 202}, {"Y800", 203}, {"YVYU", 300}, {"YUY2", 301},
                               {"UYVY", 302}, {"HDYC", 303}, {"MJPG", 400}, {"H264", 401}};

inline uint32_t FourCCValue(const char* text) { return DShow::FourCC(text[0], text[1], text[2], text[3]); }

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

// The seed of a random test: VCAM_RANDOM_SEED, else 1, so that every run of the suite tries the
// same inputs and a failure can be replayed; long local runs set their own seeds.
inline uint32_t RandomSeed() {
    const char* text = std::getenv("VCAM_RANDOM_SEED");
    const uint32_t seed = text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 1;
    std::printf("random seed %u (VCAM_RANDOM_SEED)\n", seed);
    return seed;
}

// How many random inputs a test tries: VCAM_RANDOM_ITERATIONS, else `fallback`.
inline uint32_t RandomIterations(uint32_t fallback) {
    const char* text = std::getenv("VCAM_RANDOM_ITERATIONS");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

#endif
