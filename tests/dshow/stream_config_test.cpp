// The pin's IAMStreamConfig and IKsPropertySet faces: capabilities, choosing a format (and
// refusing what cannot describe the samples), and the pin category.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dshow/output_pin.h"
#include "test_support.h"

namespace DShowTest {
namespace {

using DShow::VideoFormat;
using Strings = std::vector<std::string>;

// Drives one output pin through its IAMStreamConfig and IKsPropertySet interfaces and checks the
// results against the pin's own record and a downstream pin that logs the calls it gets. The tests
// read capabilities, choose formats with SetFormat and, on a streaming pin, acquire and deliver
// buffers to see when a new format takes effect. SetFormat changes the recorded format at once,
// while the buffers are renegotiated at the next acquisition and the sample delivered after that
// carries the new type. Formats are compared as text such as "301 640x480 @666666": layout code,
// size and frame interval in 100 ns units.
class StreamConfigTest : public SourceTest {
protected:
    // The base SetUp has to run first, since the lines after it use pin_. The order of the
    // additions fixes the capability indexes the tests rely on: NV12 is 0, I420 is 1 and YUY2 is
    // 2.
    void SetUp() override {
        SourceTest::SetUp();
        // A list like the camera's, of three of its layouts: NV12, I420 and YUY2 at 1920 x 1080.
        pin_->AddMediaType(VideoFormat::I420, 1920, 1080, 333333);
        pin_->AddMediaType(VideoFormat::YUY2, 1920, 1080, 333333);
        config_ = pin_;
        properties_ = pin_;
    }

    // Returns the current format as text, so that a test can compare it in one line. GetFormat
    // hands over a copy that the caller must free, and the text is built before that happens.
    // EXPECT_EQ does not stop on failure, hence the check for a null type.
    std::string CurrentFormat() {
        AM_MEDIA_TYPE* mt = nullptr;
        EXPECT_EQ(config_->GetFormat(&mt), S_OK);
        const std::string described = mt ? Describe(*mt) : "none";
        DShow::FreeClonedMediaType(mt);
        return described;
    }

    // Both pointers are plain views of the object behind pin_ and take no reference, so they are
    // valid only as long as the pin lives.
    IAMStreamConfig* config_ = nullptr;
    IKsPropertySet* properties_ = nullptr;
};

TEST_F(StreamConfigTest, CountsOneCapabilityPerListEntry) {
    int count = 0, size = 0;
    ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 3);
    // The size tells a caller how large a buffer GetStreamCaps will fill; the next check ties the
    // 128 to the real structure.
    EXPECT_EQ(size, 128);
    EXPECT_EQ(sizeof(VIDEO_STREAM_CONFIG_CAPS), 128u);
    EXPECT_EQ(config_->GetNumberOfCapabilities(nullptr, &size), E_POINTER);
    EXPECT_EQ(config_->GetNumberOfCapabilities(&count, nullptr), E_POINTER);
}

// The bit rate is cut to whole bytes per second before the multiplication by 8. For NV12, 3110400
// * 10000000 / 333333 gives 93312093 bytes, hence 746496744 bits; rounding after the
// multiplication would give 746496746. YUY2 has 4147200 bytes a frame and comes to 124416124 * 8 =
// 995328992.
TEST_F(StreamConfigTest, EachCapabilityDescribesExactlyOneSizeAndRate) {
    struct Case {
        int index;
        std::string type;
        LONG bitRate;
    };
    const Case cases[] = {
        {0, "201 1920x1080 @333333", 746496744},
        {1, "200 1920x1080 @333333", 746496744},
        {2, "301 1920x1080 @333333", 995328992},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        AM_MEDIA_TYPE* mt = nullptr;
        BYTE raw[128];
        // The filler makes any byte that GetStreamCaps leaves unwritten show up in the comparison
        // below.
        std::memset(raw, 0xCD, sizeof raw);
        ASSERT_EQ(config_->GetStreamCaps(c.index, &mt, raw), S_OK);
        EXPECT_EQ(Describe(*mt), c.type);
        DShow::FreeClonedMediaType(mt);

        VIDEO_STREAM_CONFIG_CAPS expected;
        // memcmp looks at padding as well as fields, so the expected structure is cleared as raw
        // memory before its fields are set.
        std::memset(&expected, 0, sizeof expected);
        expected.guid = FORMAT_VideoInfo;
        // Minimum, maximum and granularity all equal the one size, which leaves a caller no range
        // to scale or crop within.
        expected.InputSize = expected.MinCroppingSize = expected.MaxCroppingSize = SIZE{1920, 1080};
        expected.MinOutputSize = expected.MaxOutputSize = SIZE{1920, 1080};
        expected.CropGranularityX = 1920;
        expected.CropGranularityY = 1080;
        expected.MinFrameInterval = expected.MaxFrameInterval = 333333;
        expected.MinBitsPerSecond = expected.MaxBitsPerSecond = c.bitRate;
        EXPECT_EQ(std::memcmp(raw, &expected, sizeof expected), 0);  // every other byte is zero
    }
}

// An index past the end gives S_FALSE, the usual end mark for a caller that counts upwards, while
// a negative one is an argument error. With three entries, 3 is the first index past the end.
TEST_F(StreamConfigTest, CapabilityIndexesAreTestedInOrder) {
    struct Case {
        int index;
        HRESULT result;
    };
    const Case cases[] = {{3, S_FALSE}, {1000, S_FALSE}, {-1, E_INVALIDARG}, {INT_MIN, E_INVALIDARG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The variable's own address serves as a recognisable non-null value. It is compared but
        // not dereferenced, and it shows that a failed call does not even reset the output to
        // null.
        AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(&mt);
        BYTE raw[128];
        std::memset(raw, 0xCD, sizeof raw);
        EXPECT_EQ(config_->GetStreamCaps(c.index, &mt, raw), c.result);
        EXPECT_EQ(mt, reinterpret_cast<AM_MEDIA_TYPE*>(&mt));  // outputs untouched
        EXPECT_EQ(raw[0], 0xCD);
        EXPECT_EQ(raw[127], 0xCD);
    }
    AM_MEDIA_TYPE* mt = nullptr;
    BYTE raw[128];
    EXPECT_EQ(config_->GetStreamCaps(0, nullptr, raw), E_POINTER);
    EXPECT_EQ(config_->GetStreamCaps(0, &mt, nullptr), E_POINTER);
    // Index and pointer are both bad here, so the result reveals which check runs first.
    EXPECT_EQ(config_->GetStreamCaps(-1, nullptr, raw), E_POINTER);  // pointers come first
}

TEST_F(StreamConfigTest, SetFormatStoresACopyAndRecordsItsValues) {
    DShow::MediaType chosen = VideoType(VideoFormat::YUY2, 640, 480, 666666);
    ASSERT_EQ(config_->SetFormat(&chosen), S_OK);

    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config_->GetFormat(&current), S_OK);
    // Different addresses with equal bytes prove a deep copy: the caller may change or free its
    // own block without touching the pin's format.
    EXPECT_NE(current->pbFormat, chosen.pbFormat);
    ASSERT_EQ(current->cbFormat, chosen.cbFormat);
    EXPECT_EQ(std::memcmp(current->pbFormat, chosen.pbFormat, chosen.cbFormat), 0);
    EXPECT_TRUE(IsEqualGUID(current->subtype, MEDIASUBTYPE_YUY2));
    DShow::FreeClonedMediaType(current);
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::YUY2, 640, 480, 666666}));

    // The list is unchanged.
    AM_MEDIA_TYPE* mt = nullptr;
    BYTE raw[128];
    // Index 2 is the YUY2 capability, the same layout as the chosen type, so a SetFormat that
    // wrote into the list would be seen here.
    ASSERT_EQ(config_->GetStreamCaps(2, &mt, raw), S_OK);
    EXPECT_EQ(Describe(*mt), "301 1920x1080 @333333");
    DShow::FreeClonedMediaType(mt);
    EXPECT_EQ(config_->GetFormat(nullptr), E_POINTER);

    // A recognised alias is recorded by its code: IYUV as I420.
    DShow::MediaType iyuv = VideoType(VideoFormat::I420, 320, 240, 400000);
    // Only the subtype is changed; the rest of the type still describes I420.
    iyuv.subtype = MEDIASUBTYPE_IYUV;
    ASSERT_EQ(config_->SetFormat(&iyuv), S_OK);
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::I420, 320, 240, 400000}));
}

// Each case starts from a YUY2 type the pin would accept and spoils it, so the refusal comes from
// that change. SetFormat and QueryAccept must agree on the refusal, though they report it with
// different codes, and the current format must survive it.
TEST_F(StreamConfigTest, SetFormatRefusesWhatCannotDescribeTheSamples) {
    struct Case {
        const char* name;
        std::function<void(DShow::MediaType&)> spoil;
    };
    const GUID unknownSubtype = {0x58585858, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    const Case cases[] = {
        {"audio", [](DShow::MediaType& mt) { mt.majortype = MEDIATYPE_Audio; }},
        {"VideoInfo2", [](DShow::MediaType& mt) { mt.formattype = FORMAT_VideoInfo2; }},
        {"no format type", [](DShow::MediaType& mt) { mt.formattype = GUID_NULL; }},
        {"no block", [](DShow::MediaType& mt) {
             CoTaskMemFree(mt.pbFormat);
             mt.pbFormat = nullptr;
             mt.cbFormat = 0;
         }},
        {"block without length", [](DShow::MediaType& mt) { mt.cbFormat = 0; }},
        {"short block", [](DShow::MediaType& mt) { mt.cbFormat = 87; }},
        {"unknown layout", [&](DShow::MediaType& mt) {
             mt.subtype = unknownSubtype;
             reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression = DShow::FourCC('X', 'X', 'X', 'X');
         }},
        {"zero width", [](DShow::MediaType& mt) { reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth = 0; }},
        {"negative height",
         [](DShow::MediaType& mt) { reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biHeight = -480; }},
        {"frames beyond 2 GiB", [](DShow::MediaType& mt) {
             auto* info = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
             info->bmiHeader.biWidth = 65536;
             info->bmiHeader.biHeight = 65536;
         }},
        // Layouts the pin does not offer (its list is NV12, I420 and YUY2) cannot be filled.
        {"UYVY", [](DShow::MediaType& mt) { mt.subtype = MEDIASUBTYPE_UYVY; }},
        {"YV12", [](DShow::MediaType& mt) { mt.subtype = MEDIASUBTYPE_YV12; }},
        {"RGB24", [](DShow::MediaType& mt) { mt.subtype = MEDIASUBTYPE_RGB24; }},
        {"MJPG", [](DShow::MediaType& mt) { mt.subtype = MEDIASUBTYPE_MJPG; }},
        {"H264", [](DShow::MediaType& mt) { mt.subtype = DShow::MEDIASUBTYPE_H264; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DShow::MediaType proposed = VideoType(VideoFormat::YUY2, 640, 480, 666666);
        // The length is kept because some cases shorten cbFormat while the block stays allocated.
        // The case that frees the block leaves pbFormat null, and its length then stays 0.
        const ULONG length = proposed.cbFormat;
        c.spoil(proposed);
        EXPECT_EQ(config_->SetFormat(&proposed), VFW_E_INVALIDMEDIATYPE);
        EXPECT_EQ(pin_->QueryAccept(&proposed), S_FALSE);
        EXPECT_EQ(CurrentFormat(), "201 1920x1080 @333333");
        EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::NV12, 1920, 1080, 333333}));
        if (proposed.pbFormat) proposed.cbFormat = length;  // so that the block is freed
    }
    EXPECT_EQ(config_->SetFormat(nullptr), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(CurrentFormat(), "201 1920x1080 @333333");
}

// Every size of an offered layout is accepted; once one is chosen, EnumMediaTypes offers it alone
// while GetStreamCaps keeps listing the capabilities.
TEST_F(StreamConfigTest, SetFormatMakesTheChosenTypeTheOnlyOneOffered) {
    struct Case {
        VideoFormat code;
        int32_t width, height;
        HRESULT accepted;
    };
    // Acceptance depends on the layout being in the pin's list, not on the size: NV12 at 641 x 479
    // passes although the list has it at 1920 x 1080 and both numbers are odd.
    const Case cases[] = {
        {VideoFormat::NV12, 1920, 1080, S_OK}, {VideoFormat::I420, 640, 480, S_OK},
        {VideoFormat::YUY2, 2, 2, S_OK},       {VideoFormat::NV12, 641, 479, S_OK},
        {VideoFormat::YV12, 640, 480, S_FALSE}, {VideoFormat::RGB32, 640, 480, S_FALSE},
        {VideoFormat::Y800, 640, 480, S_FALSE},
    };
    for (const Case& c : cases) {
        DShow::MediaType type = VideoType(c.code, c.width, c.height, 333333);
        EXPECT_EQ(pin_->QueryAccept(&type), c.accepted) << Describe(type);
    }

    DShow::MediaType chosen = VideoType(VideoFormat::I420, 640, 480, 666666);
    ASSERT_EQ(config_->SetFormat(&chosen), S_OK);
    ComPtr<IEnumMediaTypes> offered;
    ASSERT_EQ(pin_->EnumMediaTypes(&offered), S_OK);
    AM_MEDIA_TYPE* types[3] = {};
    ULONG fetched = 0;
    // Three types are asked for and one is delivered, which Next reports as S_FALSE. The count is
    // asserted before types[0] is read, since that entry would be null if nothing had been
    // fetched.
    EXPECT_EQ(offered->Next(3, types, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(Describe(*types[0]), "200 640x480 @666666");
    DShow::FreeClonedMediaType(types[0]);
    int count = 0, size = 0;
    ASSERT_EQ(config_->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 3);
}

// OpenCV's way: the current format with another subtype and size written in, the bit count and
// FourCC of the old layout left as they were. The stored format describes the samples.
TEST_F(StreamConfigTest, SetFormatDescribesTheSamplesWhateverTheBitmapHeaderSaid) {
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config_->GetFormat(&type), S_OK);
    type->subtype = MEDIASUBTYPE_YUY2;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    info->bmiHeader.biWidth = 320;
    info->bmiHeader.biHeight = 240;
    ASSERT_EQ(config_->SetFormat(type), S_OK);
    DShow::FreeClonedMediaType(type);
    ASSERT_EQ(config_->GetFormat(&type), S_OK);
    info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(info->bmiHeader.biBitCount, 16);
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biCompression, DShow::FourCC('Y', 'U', 'Y', '2'));
    EXPECT_EQ(info->bmiHeader.biSizeImage, 153600u);
    EXPECT_EQ(type->lSampleSize, 153600u);
    DShow::FreeClonedMediaType(type);
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::YUY2, 320, 240, 333333}));
}

// Follows one format change through a running connection: the downstream pin is asked, the buffer
// in hand is finished in the old format, and the next acquisition sets up the new one. Swapping
// buffers inside SetFormat would pull the memory away from a worker that is still writing.
TEST_F(StreamConfigTest, SetFormatOnAConnectedPinAsksDownstreamThenRenegotiatesAndAnnounces) {
    Stream();

    // The worker is writing into a sample when the application chooses a format.
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    // Clears what streaming and the first acquisition logged, so that the next check sees the
    // calls SetFormat makes.
    log_.Take();
    DShow::MediaType chosen = VideoType(VideoFormat::YUY2, 640, 480, 666666);
    ASSERT_EQ(config_->SetFormat(&chosen), S_OK);
    EXPECT_EQ(log_.Take(), Strings{"QueryAccept 301 640x480 @666666"});  // the sample being written stays valid
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::YUY2, 640, 480, 666666}));
    pin_->DeliverSample({0, 333333});  // a whole frame of the old format, delivered as such
    ASSERT_EQ(downstream_->received.size(), 1u);
    // 1920 * 1080 * 3 / 2 = 3110400, a full NV12 frame, even though RecordedFormat already says
    // YUY2.
    EXPECT_EQ(downstream_->received[0].length, 3110400);
    EXPECT_FALSE(downstream_->received[0].hasMediaType);
    // Emptied so that received[0] below is the first sample of the new format.
    downstream_->received.clear();

    // The next acquisition renegotiates for the new format.
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    // "Receive" belongs to the delivery above. Decommit has to come before SetProperties, because
    // an allocator refuses new properties while it is committed, and Commit has to come before
    // GetBuffer can hand out a sample. The new size is 640 * 480 * 2 = 614400 bytes.
    EXPECT_EQ(log_.Take(), (Strings{"Receive", "Allocator.Decommit", "GetAllocator", "GetAllocatorRequirements",
                                   "Allocator.SetProperties(4,614400,32,0)", "Allocator.Commit",
                                   "NotifyAllocator writable", "Allocator.GetBuffer"}));
    EXPECT_EQ(pin_->BufferSize(), 614400);
    EXPECT_EQ(buffer.capacity, 614400);
    EXPECT_EQ(buffer.format, (DShow::PinFormat{VideoFormat::YUY2, 640, 480, 666666}));
    pin_->DeliverSample({0, 666666});
    ASSERT_EQ(downstream_->received.size(), 1u);
    // The type travels on the sample itself, which is how the downstream pin learns where the new
    // format begins.
    EXPECT_TRUE(downstream_->received[0].hasMediaType);
    EXPECT_TRUE(IsEqualGUID(downstream_->received[0].subtype, MEDIASUBTYPE_YUY2));
    EXPECT_EQ(downstream_->received[0].width, 640);

    // The same values again change nothing downstream, and nobody is asked.
    log_.Take();
    ASSERT_EQ(config_->SetFormat(&chosen), S_OK);
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(log_.Take(), Strings{"Allocator.GetBuffer"});
}

// The first buffer of a new format may never leave (the frame writer gave it up, or the filter
// stopped before delivery): the downstream pin has not been told, so the next buffer announces it.
TEST_F(StreamConfigTest, AnAnnouncementThatWasNotDeliveredIsMadeAgain) {
    Stream();
    DShow::MediaType chosen = VideoType(VideoFormat::YUY2, 640, 480, 666666);
    ASSERT_EQ(config_->SetFormat(&chosen), S_OK);
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));  // renegotiated, in the new format
    pin_->ReleaseDeliveryBuffer();
    ASSERT_EQ(source_->Stop(), S_OK);
    ASSERT_EQ(source_->Run(0), S_OK);
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));  // the one above was dropped unwritten too
    pin_->DeliverSample({0, 666666});
    ASSERT_EQ(downstream_->received.size(), 1u);
    EXPECT_EQ(downstream_->received[0].length, 614400);
    // The frame is already in the new size at this point; without the attached type the downstream
    // pin would read it as 1920 x 1080 NV12.
    EXPECT_TRUE(downstream_->received[0].hasMediaType) << "the sample does not say it is YUY2 640x480";
    EXPECT_TRUE(IsEqualGUID(downstream_->received[0].subtype, MEDIASUBTYPE_YUY2));

    // Once delivered, the format is known downstream: the next sample carries no type.
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    pin_->DeliverSample({666666, 1333332});
    ASSERT_EQ(downstream_->received.size(), 2u);
    EXPECT_FALSE(downstream_->received[1].hasMediaType);
}

// A downstream pin that refuses the new type keeps the connection exactly as it was.
TEST_F(StreamConfigTest, SetFormatRefusedDownstreamLeavesTheConnectionAsItWas) {
    Stream();
    downstream_->queryAcceptResult = S_FALSE;
    DShow::MediaType chosen = VideoType(VideoFormat::I420, 640, 480, 333333);
    EXPECT_EQ(config_->SetFormat(&chosen), VFW_E_INVALIDMEDIATYPE);
    // I420 at 640 x 480 passes the pin's own checks, so the question does reach the downstream
    // pin, and the refusal is its answer.
    EXPECT_EQ(log_.Take(), Strings{"QueryAccept 200 640x480 @333333"});
    EXPECT_EQ(CurrentFormat(), "201 1920x1080 @333333");
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::NV12, 1920, 1080, 333333}));
    DShow::MediaType connected;
    ASSERT_EQ(pin_->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(Describe(connected), "201 1920x1080 @333333");
    ComPtr<IEnumMediaTypes> offered;
    ASSERT_EQ(pin_->EnumMediaTypes(&offered), S_OK);
    // Skip(3) succeeds when at least three types are left. Had the refused format narrowed the
    // offer to one, it would return S_FALSE.
    EXPECT_EQ(offered->Skip(3), S_OK);  // still the whole list

    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(pin_->AcquireDeliveryBuffer(buffer));
    EXPECT_EQ(log_.Take(), Strings{"Allocator.GetBuffer"});  // no renegotiation
    EXPECT_EQ(buffer.capacity, 3110400);
    pin_->DeliverSample({0, 333333});
    // A refused format must not leave an announcement pending for the next sample.
    EXPECT_FALSE(downstream_->received.back().hasMediaType);

    // What the owner changes by itself is asked the same way.
    EXPECT_FALSE(pin_->DownstreamAccepts(VideoFormat::NV12, 1280, 720, 333333));
    downstream_->queryAcceptResult = S_OK;
    EXPECT_TRUE(pin_->DownstreamAccepts(VideoFormat::NV12, 1280, 720, 333333));
    EXPECT_EQ(log_.Take(), (Strings{"Receive", "QueryAccept 201 1280x720 @333333", "QueryAccept 201 1280x720 @333333"}));
}

// The property holds one 16-byte GUID. A null data pointer with a place for the size is a size
// query, while having neither is an error. A short buffer fails but still reports the 16 bytes
// needed, so the caller can try again with enough room.
TEST_F(StreamConfigTest, PinCategoryPropertyIsReadOnlyCapture) {
    GUID category = GUID_NULL;
    DWORD returned = 0;
    struct Case {
        const char* name;
        const GUID* set;
        DWORD id;
        bool withData;
        DWORD size;
        bool withReturned;
        HRESULT result;
        DWORD returnedValue;  // 0: untouched
        bool written;
    };
    const Case cases[] = {
        {"read", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, true, 16, true, S_OK, 16, true},
        {"read without returned size", &AMPROPSETID_Pin, 0, true, 16, false, S_OK, 0, true},
        {"larger buffer", &AMPROPSETID_Pin, 0, true, 64, true, S_OK, 16, true},
        {"size query", &AMPROPSETID_Pin, 0, false, 0, true, S_OK, 16, false},
        {"short buffer", &AMPROPSETID_Pin, 0, true, 8, true, E_UNEXPECTED, 16, false},
        {"nowhere to answer", &AMPROPSETID_Pin, 0, false, 16, false, E_POINTER, 0, false},
        {"other property", &AMPROPSETID_Pin, 1, true, 16, true, E_PROP_ID_UNSUPPORTED, 0, false},
        {"other set", &PIN_CATEGORY_CAPTURE, 0, true, 16, true, E_PROP_SET_UNSUPPORTED, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE data[64];
        // Filler that differs from the category GUID, so a case that must not write is told apart
        // from one that does.
        std::memset(data, 0xEE, sizeof data);
        returned = 0;
        EXPECT_EQ(properties_->Get(*c.set, c.id, nullptr, 0, c.withData ? data : nullptr, c.size,
                                   c.withReturned ? &returned : nullptr),
                  c.result);
        EXPECT_EQ(returned, c.returnedValue);
        std::memcpy(&category, data, sizeof category);
        EXPECT_EQ(IsEqualGUID(category, PIN_CATEGORY_CAPTURE), c.written);
        // The first byte after the GUID stays untouched, even in the case that offers a 64-byte
        // buffer.
        EXPECT_EQ(data[16], 0xEE);
    }
    BYTE data[16];
    EXPECT_EQ(properties_->Set(AMPROPSETID_Pin, 0, nullptr, 0, data, sizeof data), E_NOTIMPL);
}

TEST_F(StreamConfigTest, QuerySupportedReportsGetOnly) {
    DWORD support = 0;
    EXPECT_EQ(properties_->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, DWORD(KSPROPERTY_SUPPORT_GET));
    // The support flags are optional: a caller may pass null and learn from the result alone
    // whether the property exists.
    EXPECT_EQ(properties_->QuerySupported(AMPROPSETID_Pin, 0, nullptr), S_OK);
    // A value the calls would not produce, checked at the end to show that neither refusal writes
    // to the output.
    support = 7;
    EXPECT_EQ(properties_->QuerySupported(AMPROPSETID_Pin, 1, &support), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(properties_->QuerySupported(GUID_NULL, 0, &support), E_PROP_SET_UNSUPPORTED);
    EXPECT_EQ(support, 7u);
}

}  // namespace
}  // namespace DShowTest
