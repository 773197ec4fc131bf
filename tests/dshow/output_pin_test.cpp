// The output pin: identity, media type enumeration, connection and allocator negotiation, against
// recording downstream pins (refusals and call orders) and Wine's memory allocator.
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

// Adds to the fixture a helper that turns what a media type enumerator gives into short texts, so
// that whole lists can be compared at once.
class OutputPinTest : public SourceTest {
protected:
    // Lists the media types an enumerator gives for Next(count), freeing them.
    static Strings NextTypes(IEnumMediaTypes* e, ULONG count, HRESULT expected, ULONG expectedFetched) {
        // One entry more than asked for, so the array pointer is valid even for a count of zero.
        std::vector<AM_MEDIA_TYPE*> types(count + 1, nullptr);
        // A number that no test here expects, so a Next that does not write its count fails the
        // comparison below.
        ULONG fetched = 99;
        EXPECT_EQ(e->Next(count, types.data(), &fetched), expected);
        EXPECT_EQ(fetched, expectedFetched);
        Strings described;
        // Bounded by count as well, so a wrong fetched value cannot lead the loop past the array;
        // the comparison above has already reported it.
        for (ULONG i = 0; i < fetched && i < count; ++i) {
            described.push_back(Describe(*types[i]));
            // Next hands over allocated media types that belong to the caller. Each is described
            // first, since the text cannot be made after it is freed.
            DShow::FreeClonedMediaType(types[i]);
        }
        return described;
    }

};

// The text Describe gives for NV12, 1920, 1080, 333333. The two below differ only in the leading
// number, 200 for I420 and 301 for YUY2.
const std::string kNV12 = "201 1920x1080 @333333";
const std::string kI420 = "200 1920x1080 @333333";
const std::string kYUY2 = "301 1920x1080 @333333";

TEST_F(OutputPinTest, StartsWithOneMediaTypeEqualToItsCurrentFormat) {
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(pin_->EnumMediaTypes(&e), S_OK);
    // Two are asked for and one exists, so Next gives that one and says S_FALSE.
    EXPECT_EQ(NextTypes(e.Get(), 2, S_FALSE, 1), Strings{kNV12});

    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(pin_->GetFormat(&current), S_OK);
    EXPECT_EQ(Describe(*current), kNV12);
    // GetFormat returns a copy that the caller has to free, like the types from the enumerator.
    DShow::FreeClonedMediaType(current);

    const DShow::PinFormat recorded = pin_->RecordedFormat();
    EXPECT_EQ(recorded, (DShow::PinFormat{VideoFormat::NV12, 1920, 1080, 333333}));
    // No buffer size is known before a connection; it is set once an allocator has been agreed on.
    EXPECT_EQ(pin_->BufferSize(), 0);
}

TEST_F(OutputPinTest, EnumeratesAddedTypesInOrderAndReadsTheListAnew) {
    // Made before the other formats are added, to show that an enumerator reads the pin's list at
    // the time of the call.
    ComPtr<IEnumMediaTypes> early;
    ASSERT_EQ(pin_->EnumMediaTypes(&early), S_OK);
    EXPECT_TRUE(pin_->AddMediaType(VideoFormat::I420, 1920, 1080, 333333));
    EXPECT_TRUE(pin_->AddMediaType(VideoFormat::YUY2, 1920, 1080, 333333));

    EXPECT_EQ(NextTypes(early.Get(), 3, S_OK, 3), (Strings{kNV12, kI420, kYUY2}));  // no copy of the list
    ComPtr<IEnumMediaTypes> fresh;
    ASSERT_EQ(pin_->EnumMediaTypes(&fresh), S_OK);
    // The list ends after three of the four asked for, which gives S_FALSE. The position is then
    // at the end, so a further Next gives nothing.
    EXPECT_EQ(NextTypes(fresh.Get(), 4, S_FALSE, 3), (Strings{kNV12, kI420, kYUY2}));
    EXPECT_EQ(NextTypes(fresh.Get(), 1, S_FALSE, 0), Strings{});
    // With a count of zero nothing is written, so neither the array nor the count is needed.
    EXPECT_EQ(fresh->Next(0, nullptr, nullptr), S_OK);
}

TEST_F(OutputPinTest, SkipResetAndCloneMoveThePosition) {
    pin_->AddMediaType(VideoFormat::I420, 1920, 1080, 333333);
    pin_->AddMediaType(VideoFormat::YUY2, 1920, 1080, 333333);
    struct Case {
        ULONG skip;
        HRESULT result;
        Strings next;
    };
    // With three formats, skipping 3 lands on the end and is still S_OK although nothing follows,
    // and skipping 4 passes it and is S_FALSE. An empty next list means that the following Next(1)
    // must give nothing.
    const Case cases[] = {
        {0, S_OK, {kNV12}}, {1, S_OK, {kI420}}, {2, S_OK, {kYUY2}},
        {3, S_OK, {}},  // exactly to the end
        {4, S_FALSE, {}},  {0xFFFFFFFFu, S_FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        ComPtr<IEnumMediaTypes> e;
        ASSERT_EQ(pin_->EnumMediaTypes(&e), S_OK);
        EXPECT_EQ(e->Skip(c.skip), c.result);
        // The expected result follows from the row: one type with S_OK, or none with S_FALSE.
        EXPECT_EQ(NextTypes(e.Get(), 1, c.next.empty() ? S_FALSE : S_OK, ULONG(c.next.size())), c.next);
        // The row with skip 0 stands at 1 after Next, and 1 + 3 passes the end at 3, as it does
        // from any later position. After the largest skip, a position stored unlimited would wrap:
        // 0xFFFFFFFF + 3 is 2 in 32 bits, which is inside the list again.
        EXPECT_EQ(e->Skip(3), S_FALSE);  // past the end, and it never wraps back into the list
        EXPECT_EQ(NextTypes(e.Get(), 1, S_FALSE, 0), Strings{});
    }

    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(pin_->EnumMediaTypes(&e), S_OK);
    // Moves e to the second entry before cloning, so that a clone starting at the beginning would
    // be noticed.
    NextTypes(e.Get(), 1, S_OK, 1);
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(NextTypes(clone.Get(), 1, S_OK, 1), Strings{kI420});
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(NextTypes(clone.Get(), 1, S_OK, 1), Strings{kNV12});
    EXPECT_EQ(NextTypes(e.Get(), 1, S_OK, 1), Strings{kI420});  // the source kept its own position
}

TEST_F(OutputPinTest, EnumeratorNullArgumentsAreRefused) {
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(pin_->EnumMediaTypes(&e), S_OK);
    AM_MEDIA_TYPE* types[2] = {};
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    // With two entries and no count, a short answer could not be told from a full one in detail,
    // so the call is refused before anything is allocated; types[0] stays null.
    EXPECT_EQ(e->Next(2, types, nullptr), E_POINTER);
    EXPECT_EQ(types[0], nullptr);
    EXPECT_EQ(e->Next(1, types, nullptr), S_OK);  // fetched may be left out for a single entry
    DShow::FreeClonedMediaType(types[0]);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    EXPECT_EQ(pin_->EnumMediaTypes(nullptr), E_POINTER);
}

TEST_F(OutputPinTest, EnumeratorHoldsThePinUntilItsLastRelease) {
    // The pin is used through several interfaces, so the cast picks the one whose count is read.
    const ULONG before = RefCountOf(static_cast<IPin*>(pin_));
    IEnumMediaTypes* e = nullptr;
    ASSERT_EQ(pin_->EnumMediaTypes(&e), S_OK);
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(pin_)), before + 1);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf())), S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(e));
    void* other = &other;
    EXPECT_EQ(e->QueryInterface(IID_IEnumPins, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Drops the reference from QueryInterface, so that the release below is the last one and
    // returns 0.
    unknown.Reset();
    EXPECT_EQ(e->Release(), 0u);
    // The end of the enumerator gave back its reference on the pin.
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(pin_)), before);
}

TEST_F(OutputPinTest, QueryInterfaceGivesThreeFacesOfOneCount) {
    // Each interface has its own address inside the pin object, so the expected pointers are taken
    // through separate conversions and not compared with pin_ itself.
    IPin* pinFace = pin_;
    IAMStreamConfig* configFace = pin_;
    IKsPropertySet* propertyFace = pin_;
    const IUnknown* faces[] = {pinFace, configFace, propertyFace};
    struct Case {
        const IID* iid;
        const void* face;  // null: not offered
    };
    // The same answers are expected from all three faces. IUnknown and IPin share an address, so
    // the object has one identity whichever face is asked. The interfaces with no face belong to
    // an input pin or to the filter, or are optional ones this pin does not offer.
    const Case cases[] = {
        {&IID_IUnknown, pinFace},          {&IID_IPin, pinFace},
        {&IID_IAMStreamConfig, configFace}, {&IID_IKsPropertySet, propertyFace},
        {&IID_IMemInputPin, nullptr},       {&IID_IBaseFilter, nullptr},
        {&IID_IQualityControl, nullptr},    {&IID_IMediaSeeking, nullptr},
    };
    // The count before any query. Each successful one must raise it by one, and the release at the
    // end of each round brings it back.
    const ULONG base = RefCountOf(pinFace);
    for (const IUnknown* asked : faces) {
        for (const Case& c : cases) {
            void* result = &result;
            // The faces are stored as const pointers, while QueryInterface is not a const method.
            const HRESULT hr = const_cast<IUnknown*>(asked)->QueryInterface(*c.iid, &result);
            if (!c.face) {
                EXPECT_EQ(hr, E_NOINTERFACE);
                EXPECT_EQ(result, nullptr);
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(result, c.face);
            EXPECT_EQ(RefCountOf(pinFace), base + 1);
            // Released through another face: one count for all.
            EXPECT_EQ(propertyFace->Release(), base);
        }
    }
    EXPECT_EQ(pin_->QueryInterface(IID_IPin, nullptr), E_POINTER);
}

TEST_F(OutputPinTest, SimpleOperationsGiveTheirFixedAnswers) {
    // Starts as the opposite of the expected answer, so the value must have been written.
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(pin_->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    LPWSTR id = nullptr;
    ASSERT_EQ(pin_->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Output Pin");
    ComPtr<IMalloc> malloc;
    ASSERT_EQ(CoGetMalloc(1, &malloc), S_OK);
    // Ten characters and a terminator make 11, at two bytes each 22. Asking the COM allocator also
    // shows that the string came from it, as the caller frees it with CoTaskMemFree.
    EXPECT_EQ(malloc->GetSize(id), 22u);
    CoTaskMemFree(id);

    DShow::MediaType audio;
    audio.majortype = MEDIATYPE_Audio;
    // A type that is not accepted is S_FALSE, which is not an error code, so a caller must compare
    // with S_OK and not use SUCCEEDED.
    EXPECT_EQ(pin_->QueryAccept(&audio), S_FALSE);
    EXPECT_EQ(pin_->QueryAccept(nullptr), E_POINTER);
    // An output pin is never the receiving side of a connection.
    EXPECT_EQ(pin_->ReceiveConnection(downstream_.Get(), &audio), E_UNEXPECTED);
    EXPECT_EQ(pin_->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    // These streaming calls are meant for a receiving pin. Here they succeed and do nothing.
    EXPECT_EQ(pin_->EndOfStream(), S_OK);
    EXPECT_EQ(pin_->BeginFlush(), S_OK);
    EXPECT_EQ(pin_->EndFlush(), S_OK);
    EXPECT_EQ(pin_->NewSegment(0, 10, 1.0), S_OK);
    EXPECT_EQ(log_.Take(), Strings{});  // none of it reached the downstream pin

    EXPECT_EQ(pin_->QueryDirection(nullptr), E_POINTER);
    EXPECT_EQ(pin_->QueryId(nullptr), E_POINTER);
}

TEST_F(OutputPinTest, UnconnectedPinReportsNoConnection) {
    // Not null at first, so the failing ConnectedTo is seen to clear it; a caller that releases
    // whatever it finds there does no harm.
    IPin* connected = reinterpret_cast<IPin*>(&connected);
    EXPECT_EQ(pin_->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(connected, nullptr);
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(pin_->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    // No format block was attached, so there is nothing to free after the failure.
    EXPECT_EQ(mt.pbFormat, nullptr);
    // Disconnecting a pin that has no connection is no error, but S_FALSE says that nothing was
    // done.
    EXPECT_EQ(pin_->Disconnect(), S_FALSE);
    EXPECT_EQ(pin_->ConnectedTo(nullptr), E_POINTER);
    EXPECT_EQ(pin_->ConnectionMediaType(nullptr), E_POINTER);
}

TEST_F(OutputPinTest, PinInfoNamesTheVideoOutputAndHandsOutTheFilter) {
    PIN_INFO info;
    // Fills the structure with a known byte, so that the parts QueryPinInfo leaves alone can be
    // recognised afterwards.
    std::memset(&info, 0xAB, sizeof info);
    const ULONG filterCount = RefCountOf(source_.Get());
    ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(source_.Get()));
    EXPECT_EQ(RefCountOf(source_.Get()), filterCount + 1);
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_STREQ(info.achName, L"Video Output");
    // "Video Output" has 12 characters, so with its terminator it takes entries 0 to 12, and entry
    // 13 is the first that must still hold the fill byte.
    const BYTE* after = reinterpret_cast<const BYTE*>(info.achName + 13);
    EXPECT_EQ(after[0], 0xAB);  // only the name and its terminator are written
    info.pFilter->Release();

    // The name describes the pin and not its format, so it stays the same when the format changes.
    for (VideoFormat code : {VideoFormat::I420, VideoFormat::YUY2}) {
        ASSERT_TRUE(pin_->SetCurrentFormat(code, 640, 480, 333333));
        ASSERT_EQ(pin_->QueryPinInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, L"Video Output");
        info.pFilter->Release();
    }
    EXPECT_EQ(pin_->QueryPinInfo(nullptr), E_POINTER);
}

TEST_F(OutputPinTest, APinThatIsHeldKeepsItsFilterAndStillConnects) {
    // A second reference on the shared count, so the reset of source_ leaves 1 and not 0.
    ComPtr<IPin> kept = pin_;
    TestSource::destroyed = 0;
    source_.Reset();
    EXPECT_EQ(TestSource::destroyed, 0);
    EXPECT_EQ(RefCountOf(kept.Get()), 1u);

    PIN_INFO info;
    ASSERT_EQ(kept->QueryPinInfo(&info), S_OK);
    ASSERT_NE(info.pFilter, nullptr);
    info.pFilter->Release();
    EXPECT_STREQ(info.achName, L"Video Output");
    // A full connection works with only the pin held, which needs the filter behind it to be
    // alive.
    EXPECT_EQ(kept->Connect(downstream_.Get(), nullptr), S_OK);
    EXPECT_EQ(kept->Disconnect(), S_OK);
    // The downstream pin holds a reference on ours while connected, and our Disconnect does not
    // tell it to let go. Without this call the reset of kept would not be the last release.
    downstream_->Disconnect();
    kept.Reset();
    EXPECT_EQ(TestSource::destroyed, 1);
}

TEST_F(OutputPinTest, ConnectWithoutAMediaTypeProposesTheCurrentFormat) {
    const ULONG downstreamCount = RefCountOf(static_cast<IPin*>(downstream_.Get()));
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    EXPECT_EQ(Describe(downstream_->proposed), kNV12);
    // A connection holds one reference on the downstream pin.
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(downstream_.Get())), downstreamCount + 1);

    ComPtr<IPin> connected;
    ASSERT_EQ(pin_->ConnectedTo(&connected), S_OK);
    EXPECT_EQ(connected.Get(), static_cast<IPin*>(downstream_.Get()));
    DShow::MediaType reported;
    ASSERT_EQ(pin_->ConnectionMediaType(&reported), S_OK);
    EXPECT_EQ(Describe(reported), kNV12);
    // A pin that is connected refuses a second connection, even to the same downstream pin; it has
    // to be disconnected first.
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
}

// A complete media type connects with exactly that type when the pin can fill it, and is refused
// without a word to the downstream pin otherwise; a partial one picks the offered formats that
// match it, the current format first.
TEST_F(OutputPinTest, ConnectWithAMediaTypeConnectsWithWhatItNames) {
    ASSERT_TRUE(pin_->AddMediaType(VideoFormat::I420, 1920, 1080, 333333));
    ASSERT_TRUE(pin_->AddMediaType(VideoFormat::YUY2, 1920, 1080, 333333));
    // Partial means that the format type is left unset: only the major type, and here the subtype,
    // narrow the choice among the offered formats.
    DShow::MediaType partialYuy2;
    partialYuy2.majortype = MEDIATYPE_Video;
    partialYuy2.subtype = MEDIASUBTYPE_YUY2;
    DShow::MediaType partialVideo;
    partialVideo.majortype = MEDIATYPE_Video;
    DShow::MediaType audio;
    audio.majortype = MEDIATYPE_Audio;
    // IYUV is a second identifier for the I420 layout, so the pin can fill it although no offered
    // format carries that subtype.
    DShow::MediaType iyuv = VideoType(VideoFormat::I420, 320, 240, 400000);
    iyuv.subtype = MEDIASUBTYPE_IYUV;
    DShow::MediaType uyvy = VideoType(VideoFormat::UYVY, 640, 480, 333333);
    // Only the format type is changed: the subtype is one the pin offers, so the refusal must come
    // from the kind of format block.
    DShow::MediaType videoInfo2 = VideoType(VideoFormat::YUY2, 640, 480, 333333);
    videoInfo2.formattype = FORMAT_VideoInfo2;
    struct Case {
        const char* name;
        const AM_MEDIA_TYPE* asked;
        HRESULT result;
        std::string connectedWith;  // empty: not connected
        Strings calls;              // the ReceiveConnection calls
    };
    const DShow::MediaType i420 = VideoType(VideoFormat::I420, 640, 480, 666666);
    // In this order: a complete type that connects chooses the format for good.
    const Case cases[] = {
        {"partial YUY2", &partialYuy2, S_OK, kYUY2, {"ReceiveConnection " + kYUY2}},
        {"partial video", &partialVideo, S_OK, kNV12, {"ReceiveConnection " + kNV12}},
        {"audio", &audio, VFW_E_NO_ACCEPTABLE_TYPES, "", {}},
        {"complete UYVY", &uyvy, VFW_E_TYPE_NOT_ACCEPTED, "", {}},
        {"complete, in a VIDEOINFOHEADER2", &videoInfo2, VFW_E_TYPE_NOT_ACCEPTED, "", {}},
        {"complete I420 at another size", &i420, S_OK, "200 640x480 @666666", {"ReceiveConnection 200 640x480 @666666"}},
        {"complete IYUV", &iyuv, S_OK, "200 320x240 @400000", {"ReceiveConnection 200 320x240 @400000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the current format back to NV12. The first row leaves YUY2 behind, and the row for
        // partial video expects NV12 to be tried first.
        ASSERT_TRUE(pin_->SetCurrentFormat(VideoFormat::NV12, 1920, 1080, 333333));
        EXPECT_EQ(pin_->Connect(downstream_.Get(), c.asked), c.result);
        Strings calls;
        // Keeps only the proposals; the allocator calls that follow a successful one are the
        // subject of another test.
        for (const std::string& call : log_.Take())
            if (call.rfind("ReceiveConnection", 0) == 0) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        DShow::MediaType reported;
        if (c.connectedWith.empty()) {
            EXPECT_EQ(pin_->ConnectionMediaType(&reported), VFW_E_NOT_CONNECTED);
            // A refused connection must not change the format the pin had.
            EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::NV12, 1920, 1080, 333333}));
            continue;
        }
        ASSERT_EQ(pin_->ConnectionMediaType(&reported), S_OK);
        EXPECT_EQ(Describe(reported), c.connectedWith);
        // A partial type may leave the subtype open, so only complete ones are compared. The text
        // is not enough for this: Describe gives 200 for I420 and IYUV alike, and the connection
        // must keep the subtype that was asked for.
        if (!IsEqualGUID(c.asked->formattype, GUID_NULL)) {
            EXPECT_TRUE(IsEqualGUID(reported.subtype, c.asked->subtype));
        }
        EXPECT_EQ(pin_->Disconnect(), S_OK);
        // Each side drops its own half of the connection; without both, the next row would not
        // start unconnected.
        downstream_->Disconnect();
        log_.Take();
    }
}

// A downstream pin that refuses the current format gets the other offered formats in turn.
TEST_F(OutputPinTest, ConnectTriesTheOfferedFormatsUntilOneIsTaken) {
    ASSERT_TRUE(pin_->AddMediaType(VideoFormat::I420, 1920, 1080, 333333));
    ASSERT_TRUE(pin_->AddMediaType(VideoFormat::YUY2, 1920, 1080, 333333));
    // The downstream pin takes only the format that was added last, so the other two have to be
    // offered and refused first.
    downstream_->acceptedSubtype = MEDIASUBTYPE_YUY2;
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    const Strings calls = log_.Take();
    // Stops the test if there are fewer calls, since begin() + 3 would otherwise point past the
    // end of the list.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 3),
              (Strings{"ReceiveConnection " + kNV12, "ReceiveConnection " + kI420, "ReceiveConnection " + kYUY2}));
    // The format that was taken becomes the recorded one, and the buffer size follows it: YUY2 has
    // two bytes a pixel, and 1920 x 1080 x 2 is 4147200.
    EXPECT_EQ(pin_->RecordedFormat(), (DShow::PinFormat{VideoFormat::YUY2, 1920, 1080, 333333}));
    EXPECT_EQ(pin_->BufferSize(), 4147200);

    // Once a format was chosen, it is the only one proposed.
    ASSERT_EQ(pin_->Disconnect(), S_OK);
    DShow::MediaType chosen = VideoType(VideoFormat::NV12, 640, 480, 333333);
    ASSERT_EQ(pin_->SetFormat(&chosen), S_OK);
    log_.Take();
    // The downstream pin still takes only YUY2. The chosen NV12 type is refused, and the added
    // YUY2 format is not tried after it, so the connection fails after one proposal.
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), E_FAIL);
    EXPECT_EQ(log_.Take(), (Strings{"ReceiveConnection 201 640x480 @333333"}));
}

TEST_F(OutputPinTest, ConnectRefusesWhileRunningButNotWhilePaused) {
    ASSERT_EQ(source_->Run(0), S_OK);
    // Refused before the downstream pin hears anything, as the empty log shows.
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(log_.Take(), Strings{});
    ASSERT_EQ(source_->Pause(), S_OK);
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    // The pin is connected by now, so E_POINTER in place of VFW_E_ALREADY_CONNECTED shows that the
    // null pointer is checked first.
    EXPECT_EQ(pin_->Connect(nullptr, nullptr), E_POINTER);
}

// What Connect returns and calls, per downstream behaviour.
struct ConnectCase {
    const char* name;
    VideoFormat code;  // the source's format, at 1920 x 1080 and 333333
    // Sets up the downstream pin's behaviour before Connect. It gets the log too, for a case that
    // has to make its own recording allocator.
    std::function<void(RecordingInputPin&, CallLog&)> arrange;
    HRESULT result;
    Strings calls;
};

TEST_F(OutputPinTest, ConnectNegotiatesTheAllocatorInOrder) {
    const std::string nv12 = "ReceiveConnection " + kNV12;
    // SetProperties is logged as count, size, alignment, prefix. An NV12 frame takes 1920 x 1080 x
    // 3 / 2 = 3110400 bytes. Once ReceiveConnection has succeeded, a later failure ends with
    // Disconnect on the downstream pin, and with Decommit before it if an allocator was obtained.
    // When ReceiveConnection itself is refused there is nothing to undo. The second
    // NotifyAllocator offers the pin's own allocator, which does not record, so its setup is not
    // in the list.
    const ConnectCase cases[] = {
        {"requirements not implemented", VideoFormat::NV12, [](RecordingInputPin&, CallLog&) {}, S_OK,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(4,3110400,32,0)",
          "NotifyAllocator writable"}},
        {"YUY2 buffers", VideoFormat::YUY2, [](RecordingInputPin&, CallLog&) {}, S_OK,
         {"ReceiveConnection " + kYUY2, "GetAllocator", "GetAllocatorRequirements",
          "Allocator.SetProperties(4,4147200,32,0)", "NotifyAllocator writable"}},
        {"two buffers of 1000 bytes", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) {
             p.requirementsResult = S_OK;
             // Only the size is raised, from 1000 to the 3110400 bytes a frame needs. The count of
             // 2, the alignment of 1 and the prefix of 7 are usable and are passed on as asked.
             p.requirements = ALLOCATOR_PROPERTIES{2, 1000, 1, 7};
         },
         S_OK,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(2,3110400,1,7)",
          "NotifyAllocator writable"}},
        {"zero buffers and zero alignment are corrected", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) {
             p.requirementsResult = S_OK;
             // A count or an alignment of zero is replaced by 4 and 32, the values also used when
             // the downstream pin states no requirements. A prefix of zero is valid and stays.
             p.requirements = ALLOCATOR_PROPERTIES{0, 1000, 0, 0};
         },
         S_OK,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(4,3110400,32,0)",
          "NotifyAllocator writable"}},
        {"its own allocator refused in NotifyAllocator: the pin's own instead", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) { p.refusesItsOwnAllocator = true; }, S_OK,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(4,3110400,32,0)",
          "NotifyAllocator writable", "Allocator.Decommit", "NotifyAllocator writable"}},
        {"every allocator refused in NotifyAllocator", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) { p.notifyResult = E_FAIL; }, E_FAIL,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(4,3110400,32,0)",
          "NotifyAllocator writable", "Allocator.Decommit", "NotifyAllocator writable", "Disconnect"}},
        {"refused connection", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) { p.receiveConnectionResult = VFW_E_TYPE_NOT_ACCEPTED; }, E_FAIL,
         {nv12}},
        {"no IMemInputPin", VideoFormat::NV12, [](RecordingInputPin& p, CallLog&) { p.offersMemInputPin = false; },
         E_FAIL, {nv12, "Disconnect"}},
        {"allocator refused", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) { p.getAllocatorResult = E_UNEXPECTED; }, E_FAIL,
         {nv12, "GetAllocator", "Disconnect"}},
        {"requirements failing", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog&) { p.requirementsResult = E_UNEXPECTED; }, E_FAIL,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.Decommit", "Disconnect"}},
        {"properties refused", VideoFormat::NV12,
         [](RecordingInputPin& p, CallLog& log) {
             // Puts an allocator in place before Connect asks for one, because its failure has to
             // be set in advance.
             p.allocator = Adopt(new RecordingAllocator(log));
             p.allocator->setPropertiesResult = E_FAIL;
         },
         E_FAIL,
         {nv12, "GetAllocator", "GetAllocatorRequirements", "Allocator.SetProperties(4,3110400,32,0)",
          "Allocator.Decommit", "Disconnect"}},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a log, a source and a downstream pin of its own, so no format, allocator
        // or connection carries over to the next one.
        CallLog log;
        ComPtr<TestSource> source = TestSource::Create(c.code);
        ComPtr<RecordingInputPin> downstream;
        downstream = Adopt(new RecordingInputPin(log));
        c.arrange(*downstream.Get(), log);
        EXPECT_EQ(source->Pin()->Connect(downstream.Get(), nullptr), c.result);
        EXPECT_EQ(log.Take(), c.calls);
        ComPtr<IPin> connected;
        // Connect is all or nothing: after a failure at any step the pin must report that it is
        // not connected.
        EXPECT_EQ(source->Pin()->ConnectedTo(&connected), c.result == S_OK ? S_OK : VFW_E_NOT_CONNECTED);
        if (c.result == S_OK) {
            // The allocator the pin keeps is the one it handed downstream, not committed yet.
            EXPECT_EQ(source->Pin()->Allocator().Get(), downstream->notified.Get());
            ComPtr<IMediaSample> sample;
            // Connecting only agrees on the allocator. The memory is committed by the change to
            // paused, so a buffer asked for now is refused.
            EXPECT_EQ(downstream->allocator->platform()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT),
                      VFW_E_NOT_COMMITTED);
        } else {
            // A refused connection leaves no allocator behind, and a pause has nothing to commit.
            EXPECT_EQ(source->Pin()->Allocator(), nullptr);
            ASSERT_EQ(source->Pause(), S_OK);
            EXPECT_EQ(log.Take(), Strings{});
        }
    }
}

TEST_F(OutputPinTest, WithoutADownstreamAllocatorThePlatformMemoryAllocatorIsUsed) {
    // VFW_E_NO_ALLOCATOR means that the downstream pin has none to offer, and the pin goes on with
    // its own. Another failure here, such as E_UNEXPECTED in the table above, ends the connection.
    downstream_->getAllocatorResult = VFW_E_NO_ALLOCATOR;
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    // SetProperties is missing from the list because this allocator does not record its calls; the
    // agreed properties are read back from it below.
    EXPECT_EQ(log_.Take(), (Strings{"ReceiveConnection " + kNV12, "GetAllocator", "GetAllocatorRequirements",
                                    "NotifyAllocator writable"}));
    ASSERT_NE(downstream_->notified, nullptr);
    // The buffers are offered as writable, so the downstream pin may change the samples in place.
    EXPECT_EQ(downstream_->notifiedReadOnly, FALSE);
    EXPECT_EQ(pin_->Allocator().Get(), downstream_->notified.Get());
    ALLOCATOR_PROPERTIES properties{};
    ASSERT_EQ(downstream_->notified->GetProperties(&properties), S_OK);
    EXPECT_EQ(PropertiesText(properties), "(4,3110400,32,0)");
    EXPECT_EQ(pin_->BufferSize(), 3110400);
}

TEST_F(OutputPinTest, DisconnectDecommitsAndDropsTheAllocatorAndTheConnection) {
    const ULONG downstreamCount = RefCountOf(static_cast<IPin*>(downstream_.Get()));
    ASSERT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
    ComPtr<RecordingAllocator> allocator = downstream_->allocator;
    // The downstream pin keeps a reference to the allocator it was notified of. Dropping it leaves
    // fewer holders to account for when the counts are compared.
    downstream_->notified.Reset();
    const ULONG allocatorCount = RefCountOf(static_cast<IMemAllocator*>(allocator.Get()));
    log_.Take();

    EXPECT_EQ(pin_->Disconnect(), S_OK);
    // Only the allocator is called. The pin ends its own half of the connection and does not call
    // Disconnect on the downstream pin; that is left to whoever disconnects both.
    EXPECT_EQ(log_.Take(), Strings{"Allocator.Decommit"});
    // Exactly one reference goes, the one the pin held for delivering.
    EXPECT_EQ(RefCountOf(static_cast<IMemAllocator*>(allocator.Get())), allocatorCount - 1);
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(downstream_.Get())), downstreamCount);
    EXPECT_EQ(pin_->Allocator(), nullptr);
    // The first call already dropped the connection, so the second finds nothing to do.
    EXPECT_EQ(pin_->Disconnect(), S_FALSE);

    // The pin can connect again.
    EXPECT_EQ(pin_->Connect(downstream_.Get(), nullptr), S_OK);
}

TEST_F(OutputPinTest, DestructionReleasesWhatThePinHolds) {
    // A source of its own, so that its last reference can be dropped here while the fixture's
    // source stays.
    ComPtr<TestSource> source = TestSource::Create();
    ASSERT_EQ(source->Pin()->Connect(downstream_.Get(), nullptr), S_OK);
    // Run goes through paused and commits the allocator; without that no delivery buffer could be
    // acquired.
    ASSERT_EQ(source->Run(0), S_OK);
    DShow::DeliveryBuffer buffer;
    ASSERT_TRUE(source->Pin()->AcquireDeliveryBuffer(buffer));  // a held sample too
    ComPtr<RecordingAllocator> allocator = downstream_->allocator;
    downstream_->notified.Reset();
    // The connected downstream pin would otherwise keep the source alive, and the reset below
    // would not destroy it.
    downstream_->Disconnect();  // drops the downstream pin's reference on ours
    const ULONG downstreamCount = RefCountOf(static_cast<IPin*>(downstream_.Get()));
    log_.Take();

    source.Reset();  // the last reference to the filter and its pin
    EXPECT_EQ(log_.Take(), Strings{});  // no Decommit: the allocator may be shared
    // The pin gives back its reference on the downstream pin although Disconnect was never called
    // on it.
    EXPECT_EQ(RefCountOf(static_cast<IPin*>(downstream_.Get())), downstreamCount - 1);
    EXPECT_EQ(RefCountOf(static_cast<IMemAllocator*>(allocator.Get())), 2u);  // ours and the downstream pin's
    // The held sample went back to the allocator: all four buffers are free.
    for (int i = 0; i < 4; ++i) {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->platform()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK) << i;
    }
}

}  // namespace
}  // namespace DShowTest
