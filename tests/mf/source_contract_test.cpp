// The media source driven directly, as the Frame Server drives it: the interfaces and attributes it
// reads, Start, Stop, Pause, Shutdown and the stream's own state with the events each raises,
// request tokens, and the pipeline's sample allocator.
#include "tests/mf/media_source_support.h"
#include "tests/mf/recording_allocator.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/camera/live_producer.h"

namespace {

using namespace VcamTest;

// Drives the media source and its stream through direct COM calls and checks the codes, events and
// samples they give back. The fixture makes a new source for each test, and most tests then call
// StartAndTakeStream, which starts it and takes the start events. Source and stream have separate
// event queues read strictly from the front, so an event left untaken is what the next Expect or
// NextSample meets. Requests go in through RequestSample, and their samples come out as
// MEMediaSample events on the stream's queue. Media Foundation counts time in 100 ns units, so
// this interval is about 33.3 ms, or 30 frames a second.
constexpr LONGLONG kInterval = 333333;

// A token of the kind the pipeline passes to RequestSample: any object; this one tells how many
// references are held on it.
ComPtr<IMFAttributes> NewToken() {
    ComPtr<IMFAttributes> token;
    EXPECT_EQ(MFCreateAttributes(token.GetAddressOf(), 0), S_OK);
    return token;
}

// Release gives the count left after undoing the AddRef, so the result covers the references held
// by others and the caller's own ComPtr. A token held only by the test gives 1: up to 2, back to
// 1. The number means something only while no other thread is taking or dropping references.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

class SourceContractTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks the source for null.
    void SetUp() override {
        ASSERT_TRUE(mf.Started());
        source = NewMediaSource<IMFMediaSourceEx>(dll);
        ASSERT_TRUE(source);
    }
    void TearDown() override {
        // The result is ignored because a test may already have shut the source down, and a second
        // Shutdown gives MF_E_SHUTDOWN.
        if (source) source->Shutdown();
    }

    // Replaces the source by one made while the settings file beside the DLL holds text.
    void UseSourceWithSettings(const char* text) {
        source->Shutdown();
        const std::wstring path = BesideProgram(L"VostrelanVirtualCamera.txt");
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
        CloseHandle(file);
        source = NewMediaSource<IMFMediaSourceEx>(dll);
        DeleteFileW(path.c_str());
        ASSERT_TRUE(source);
    }

    // Each call uses a fresh presentation descriptor with the source's own defaults. If the
    // descriptor cannot be made, that failure code is what the caller gets.
    HRESULT Start() {
        ComPtr<IMFPresentationDescriptor> presentation;
        HRESULT hr = source->CreatePresentationDescriptor(presentation.GetAddressOf());
        if (FAILED(hr)) return hr;
        PROPVARIANT position;
        // Leaves the position VT_EMPTY, which in Media Foundation means starting from the current
        // position, and GUID_NULL below selects 100 ns units. An empty variant owns nothing, so it
        // needs no clearing.
        PropVariantInit(&position);
        return source->Start(presentation.Get(), &GUID_NULL, &position);
    }

    // The next source event must be of this type; gives it.
    ComPtr<IMFMediaEvent> Expect(IMFMediaEventGenerator* generator, MediaEventType type) {
        ComPtr<IMFMediaEvent> event = NextEvent(generator);
        EXPECT_EQ(TypeOf(event.Get()), type);
        // Starts as a failure so that a missing event fails the status check as well as the type
        // check, where TypeOf gives MEUnknown for null.
        HRESULT status = E_FAIL;
        if (event) event->GetStatus(&status);
        EXPECT_EQ(status, S_OK);
        return event;
    }

    // Looks once without waiting, so it proves only that the queue is empty at this moment. Events
    // expected earlier must have been taken first. If one is found, it is removed from the queue
    // and its type is printed.
    void ExpectNoEvent(IMFMediaEventGenerator* generator) {
        ComPtr<IMFMediaEvent> event;
        EXPECT_EQ(generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.GetAddressOf()), MF_E_NO_EVENTS_AVAILABLE)
            << "event " << TypeOf(event.Get());
    }

    // Starts the source and takes its events up to the stream's start; gives the stream.
    ComPtr<IMFMediaStream2> StartAndTakeStream(MediaEventType announcement = MENewStream) {
        // The source's queue must give MESourceStarted first and the stream's announcement second:
        // MENewStream on the first start, MEUpdatedStream on a start after a stop. MEStreamStarted
        // comes from the stream's own queue, which can be read only once the announcement has
        // given the stream.
        EXPECT_EQ(Start(), S_OK);
        Expect(source.Get(), MESourceStarted);
        ComPtr<IMFMediaEvent> announced = Expect(source.Get(), announcement);
        ComPtr<IMFMediaStream2> stream;
        PROPVARIANT value;
        PropVariantInit(&value);
        // The event's value carries the stream as an IUnknown. The query takes a reference of its
        // own, so clearing the variant afterwards drops only the variant's reference and the
        // returned stream stays alive.
        if (announced && SUCCEEDED(announced->GetValue(&value)) && value.vt == VT_UNKNOWN)
            value.punkVal->QueryInterface(__uuidof(IMFMediaStream2), reinterpret_cast<void**>(stream.GetAddressOf()));
        PropVariantClear(&value);
        EXPECT_TRUE(stream);
        if (stream) Expect(stream.Get(), MEStreamStarted);
        return stream;
    }

    // The next sample the stream delivers.
    static ComPtr<IMFSample> NextSample(IMFMediaStream* stream, DWORD milliseconds = 5000) {
        // Takes whatever event is next. One that is not a sample is consumed and gives null, just
        // as a timeout does, so start and stop events must be taken beforehand.
        ComPtr<IMFMediaEvent> event = NextEvent(stream, milliseconds);
        if (TypeOf(event.Get()) != MEMediaSample) return nullptr;
        PROPVARIANT value;
        PropVariantInit(&value);
        ComPtr<IMFSample> sample;
        if (SUCCEEDED(event->GetValue(&value)) && value.vt == VT_UNKNOWN)
            value.punkVal->QueryInterface(IID_IMFSample, reinterpret_cast<void**>(sample.GetAddressOf()));
        PropVariantClear(&value);
        return sample;
    }

    // Asks for IUnknown because COM guarantees one identity pointer per object only for that
    // interface, which lets callers compare tokens by address. The result stays null when the
    // sample has no token.
    static ComPtr<IUnknown> TokenOf(IMFSample* sample) {
        ComPtr<IUnknown> token;
        sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(token.GetAddressOf()));
        return token;
    }

    // Members are destroyed in reverse order, so this order matters: the source is released while
    // the DLL object still exists, then Media Foundation is shut down, and the COM apartment goes
    // last.
    VcamTest::ComApartment com;
    MfScope mf;
    CameraDll dll;
    ComPtr<IMFMediaSourceEx> source;
};

TEST_F(SourceContractTest, TheSourceAndItsStreamAnswerTheInterfacesAFrameServerAsksFor) {
    const struct {
        const char* name;
        IID id;
    } sourceInterfaces[] = {
        {"IMFMediaEventGenerator", IID_IMFMediaEventGenerator},
        {"IMFMediaSource", IID_IMFMediaSource},
        {"IMFMediaSourceEx", IID_IMFMediaSourceEx},
        {"IMFGetService", IID_IMFGetService},
        {"IKsControl", __uuidof(IKsControl)},
        {"IMFSampleAllocatorControl", __uuidof(IMFSampleAllocatorControl)},
    };
    for (const auto& entry : sourceInterfaces) {
        SCOPED_TRACE(entry.name);
        ComPtr<IUnknown> object;
        EXPECT_EQ(source->QueryInterface(entry.id, reinterpret_cast<void**>(object.GetAddressOf())), S_OK);
    }
    ComPtr<IUnknown> none;
    // An interface the source does not offer must be refused, so that a QueryInterface accepting
    // everything would not pass.
    EXPECT_EQ(source->QueryInterface(IID_IMFActivate, reinterpret_cast<void**>(none.GetAddressOf())), E_NOINTERFACE);

    DWORD characteristics = 0;
    ASSERT_EQ(source->GetCharacteristics(&characteristics), S_OK);
    // Compared as a whole value, so any further flag, such as one for seeking or pausing, fails
    // the test too.
    EXPECT_EQ(characteristics, DWORD(MFMEDIASOURCE_IS_LIVE));

    const ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    for (const IID& id : {IID_IMFMediaEventGenerator, IID_IMFMediaStream, __uuidof(IMFMediaStream2)}) {
        ComPtr<IUnknown> object;
        EXPECT_EQ(stream->QueryInterface(id, reinterpret_cast<void**>(object.GetAddressOf())), S_OK);
    }
    ComPtr<IMFMediaSource> owner;
    ASSERT_EQ(stream->GetMediaSource(owner.GetAddressOf()), S_OK);
    // Interface pointers to one object may differ in address, so both sides are brought to
    // IUnknown before they are compared.
    ComPtr<IUnknown> ownerIdentity, sourceIdentity;
    owner.As(&ownerIdentity);
    source.As(&sourceIdentity);
    EXPECT_EQ(ownerIdentity.Get(), sourceIdentity.Get());
}

TEST_F(SourceContractTest, TheStreamCarriesTheFrameServersAttributes) {
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(source->GetStreamAttributes(0, attributes.GetAddressOf()), S_OK);
    GUID category = GUID_NULL;
    EXPECT_EQ(attributes->GetGUID(Mf::kDeviceStreamCategory, &category), S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PINNAME_VIDEO_CAPTURE));
    const struct {
        const char* name;
        GUID key;
        UINT32 value;
    } numbers[] = {{"stream id", Mf::kDeviceStreamId, 0},
                   {"shared", Mf::kDeviceStreamFrameServerShared, 1},
                   {"colour frames", Mf::kDeviceStreamFrameSourceTypes, 1}};
    for (const auto& number : numbers) {
        SCOPED_TRACE(number.name);
        // A value that no entry expects, so a call that reports success without writing anything
        // is caught.
        UINT32 value = 99;
        EXPECT_EQ(attributes->GetUINT32(number.key, &value), S_OK);
        EXPECT_EQ(value, number.value);
    }
    ComPtr<IMFAttributes> other;
    // The source has a single stream with identifier 0, so 1 is already out of range.
    EXPECT_EQ(source->GetStreamAttributes(1, other.GetAddressOf()), MF_E_INVALIDSTREAMNUMBER);
    ComPtr<IMFAttributes> sourceAttributes;
    EXPECT_EQ(source->GetSourceAttributes(sourceAttributes.GetAddressOf()), S_OK);
    EXPECT_TRUE(sourceAttributes);
}

TEST_F(SourceContractTest, NoServiceAndNoKernelStreamingSet) {
    ComPtr<IMFGetService> services;
    ASSERT_EQ(source.As(&services), S_OK);
    ComPtr<IUnknown> service;
    EXPECT_EQ(services->GetService(MF_RATE_CONTROL_SERVICE, IID_IUnknown, reinterpret_cast<void**>(service.GetAddressOf())),
              MF_E_UNSUPPORTED_SERVICE);
    // A null out pointer is reported as E_POINTER, ahead of the answer about the unsupported
    // service.
    EXPECT_EQ(services->GetService(MF_RATE_CONTROL_SERVICE, IID_IUnknown, nullptr), E_POINTER);

    ComPtr<IKsControl> control;
    ASSERT_EQ(source.As(&control), S_OK);
    const GUID sets[] = {PROPSETID_VIDCAP_CAMERACONTROL, PROPSETID_VIDCAP_VIDEOPROCAMP,
                         {0x1cb79112, 0xc0d2, 0x4213, {0x9c, 0xa6, 0xcd, 0x4f, 0xdb, 0x92, 0x79, 0x72}}};  // extended
    for (const GUID& set : sets) {
        SCOPED_TRACE(set.Data1);
        KSIDENTIFIER request = {};
        request.Set = set;
        request.Id = 0;
        request.Flags = KSPROPERTY_TYPE_GET;
        BYTE data[64];
        // Not zero at the start, so the check below shows that the refused call itself wrote 0 to
        // the returned size.
        ULONG returned = 123;
        EXPECT_EQ(control->KsProperty(&request, sizeof request, data, sizeof data, &returned), HRESULT(0x80070492));
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(control->KsMethod(&request, sizeof request, data, sizeof data, &returned), HRESULT(0x80070492));
        // The same request is reused for the event call, with an event flag in place of the
        // property one. The set is still what decides the answer.
        request.Flags = KSEVENT_TYPE_ENABLE;
        EXPECT_EQ(control->KsEvent(&request, sizeof request, data, sizeof data, &returned), HRESULT(0x80070492));
    }
}

TEST_F(SourceContractTest, StartStopAndStartAgainRaiseTheEventsInOrder) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    MF_STREAM_STATE state = MF_STREAM_STATE_STOPPED;
    EXPECT_EQ(stream->GetStreamState(&state), S_OK);
    EXPECT_EQ(state, MF_STREAM_STATE_RUNNING);
    // A live source: no second start, no pause, and none of them raises an event.
    EXPECT_EQ(Start(), MF_E_INVALID_STATE_TRANSITION);
    EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
    ExpectNoEvent(source.Get());

    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    ComPtr<IMFSample> sample = NextSample(stream.Get());
    ASSERT_TRUE(sample);
    LONGLONG duration = 0;
    EXPECT_EQ(sample->GetSampleDuration(&duration), S_OK);
    EXPECT_EQ(duration, kInterval);
    // The request was made with a null token, so the sample must carry no token attribute at all.
    EXPECT_FALSE(TokenOf(sample.Get()));

    ASSERT_EQ(source->Stop(), S_OK);
    // One Stop raises two events, one on each queue. Both are taken here so that the later check
    // for an empty stream queue and the restart begin clean.
    Expect(source.Get(), MESourceStopped);
    Expect(stream.Get(), MEStreamStopped);
    EXPECT_EQ(stream->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);
    EXPECT_EQ(stream->GetStreamState(&state), S_OK);
    EXPECT_EQ(state, MF_STREAM_STATE_STOPPED);
    ExpectNoEvent(stream.Get());

    ComPtr<IMFMediaStream2> again = StartAndTakeStream(MEUpdatedStream);
    // A restart must hand back the same stream object, so a caller's pointer from the first start
    // stays usable.
    EXPECT_EQ(again.Get(), stream.Get());
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    EXPECT_TRUE(NextSample(stream.Get()));
}

// The current media type's frame interval is the pace, whatever the producer publishes at: each
// sample takes the producer's newest frame, so a faster producer's frames are left out between
// samples, never sent on at its own rate.
TEST_F(SourceContractTest, FramesComeAtTheCurrentTypesRateTakingTheProducersNewestFrames) {
    const struct {
        const char* name;
        const char* settings;  // makes the current type's rate (the defaults' are 30 fps)
        LONGLONG chosen, producer;
    } cases[] = {
        {"15 fps from a 30 fps producer", "640-480-666666", 666666, 333333},
        {"30 fps from a 60 fps producer", "1920-1080-333333", 333333, 166666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseSourceWithSettings(c.settings);  // a source of its own, which lets go of the last feed
        LiveProducer producer(320, 240, c.producer);  // after the source: its list stays the same
        ASSERT_TRUE(producer.Valid());
        ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
        ASSERT_TRUE(stream);
        // An application that keeps a few requests waiting, for two seconds of frames.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        std::vector<LONGLONG> times;
        std::vector<uint8_t> firstBytes;
        const size_t wanted = size_t(20000000 / c.chosen) + 5;
        while (times.size() < wanted) {
            ComPtr<IMFSample> sample = NextSample(stream.Get());
            ASSERT_TRUE(sample) << "after " << times.size() << " samples";
            ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
            LONGLONG time = 0, duration = 0;
            sample->GetSampleTime(&time);
            sample->GetSampleDuration(&duration);
            EXPECT_EQ(duration, c.chosen);
            ComPtr<IMFMediaBuffer> buffer;
            ASSERT_EQ(sample->GetBufferByIndex(0, buffer.GetAddressOf()), S_OK);
            BYTE* data = nullptr;
            ASSERT_EQ(buffer->Lock(&data, nullptr, nullptr), S_OK);
            const uint8_t first = data[0];
            buffer->Unlock();
            times.push_back(time);
            firstBytes.push_back(first);
        }
        ASSERT_EQ(source->Stop(), S_OK);
        // The first few may still show the picture before the producer's first frame.
        times.erase(times.begin(), times.begin() + 5);
        firstBytes.erase(firstBytes.begin(), firstBytes.begin() + 5);
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i] - times[i - 1], c.chosen / 2) << i;
            EXPECT_LT(times[i] - times[i - 1], c.chosen * 3 / 2) << i;
        }
        const double mean = double(times.back() - times.front()) / double(times.size() - 1);
        EXPECT_NEAR(mean, double(c.chosen), 0.05 * double(c.chosen)) << "samples per second: " << 1e7 / mean;
        EXPECT_EQ(LiveProducer::MedianStep(firstBytes), 2);
    }
}

// Every start begins the schedule anew at its first request: that request is answered at once, the
// next one an interval later. A slow rate shows it: a schedule that began at the start itself
// would keep the first request waiting for up to half a second.
TEST_F(SourceContractTest, EveryStartAnswersItsFirstRequestAtOnceAndTheNextAnIntervalLater) {
    constexpr LONGLONG kSlow = 5000000;  // 2 fps
    UseSourceWithSettings("640-480-5000000");
    for (const MediaEventType announcement : {MENewStream, MEUpdatedStream}) {
        SCOPED_TRACE(announcement == MENewStream ? "first start" : "start after a stop");
        ComPtr<IMFMediaStream2> stream = StartAndTakeStream(announcement);
        ASSERT_TRUE(stream);
        Sleep(300);  // the application asks a while after the start
        const ULONGLONG asked = GetTickCount64();
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        ComPtr<IMFSample> first = NextSample(stream.Get());
        ASSERT_TRUE(first);
        EXPECT_LT(GetTickCount64() - asked, 150u) << "the first request waited";
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        ComPtr<IMFSample> second = NextSample(stream.Get());
        ASSERT_TRUE(second);
        LONGLONG firstTime = 0, secondTime = 0;
        first->GetSampleTime(&firstTime);
        second->GetSampleTime(&secondTime);
        EXPECT_NEAR(double(secondTime - firstTime), double(kSlow), 0.05 * double(kSlow));
        ASSERT_EQ(source->Stop(), S_OK);
        Expect(source.Get(), MESourceStopped);
        Expect(stream.Get(), MEStreamStopped);
    }
}

TEST_F(SourceContractTest, StartRefusesWhatItCannotStartWithoutAnyEvent) {
    ComPtr<IMFPresentationDescriptor> presentation;
    ASSERT_EQ(source->CreatePresentationDescriptor(presentation.GetAddressOf()), S_OK);
    PROPVARIANT position;
    PropVariantInit(&position);
    // An arbitrary GUID that differs from GUID_NULL, the only time format the other calls here
    // use.
    const GUID otherFormat = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(source->Start(nullptr, &GUID_NULL, &position), E_INVALIDARG);
    EXPECT_EQ(source->Start(presentation.Get(), &GUID_NULL, nullptr), E_INVALIDARG);
    EXPECT_EQ(source->Start(presentation.Get(), &otherFormat, &position), MF_E_UNSUPPORTED_TIME_FORMAT);

    // A descriptor naming a stream the source does not have.
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(type.GetAddressOf()), S_OK);
    IMFMediaType* types[] = {type.Get()};
    ComPtr<IMFStreamDescriptor> foreignStream;
    // The foreign stream gets identifier 1, which the source does not have. Its media type can
    // stay empty because the start is expected to fail on the identifier.
    ASSERT_EQ(MFCreateStreamDescriptor(1, 1, types, foreignStream.GetAddressOf()), S_OK);
    IMFStreamDescriptor* streams[] = {foreignStream.Get()};
    ComPtr<IMFPresentationDescriptor> foreign;
    ASSERT_EQ(MFCreatePresentationDescriptor(1, streams, foreign.GetAddressOf()), S_OK);
    EXPECT_EQ(source->Start(foreign.Get(), &GUID_NULL, &position), MF_E_INVALIDSTREAMNUMBER);

    // The source's own stream with a type it does not offer.
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    ASSERT_EQ(presentation->GetStreamDescriptorByIndex(0, &selected, stream.GetAddressOf()), S_OK);
    ComPtr<IMFMediaTypeHandler> handler;
    ASSERT_EQ(stream->GetMediaTypeHandler(handler.GetAddressOf()), S_OK);
    ComPtr<IMFMediaType> offered, unoffered;
    ASSERT_EQ(handler->GetMediaTypeByIndex(0, offered.GetAddressOf()), S_OK);
    ASSERT_EQ(MFCreateMediaType(unoffered.GetAddressOf()), S_OK);
    // The change is made on a copy, so the offered type stays intact and can be set again below.
    // Only the frame size differs, which makes the size alone the reason for refusal.
    ASSERT_EQ(offered->CopyAllItems(unoffered.Get()), S_OK);
    ASSERT_EQ(MFSetAttributeSize(unoffered.Get(), MF_MT_FRAME_SIZE, 640, 360), S_OK);
    if (SUCCEEDED(handler->SetCurrentMediaType(unoffered.Get()))) {  // Wine's handler takes any type
        EXPECT_EQ(source->Start(presentation.Get(), &GUID_NULL, &position), MF_E_INVALIDMEDIATYPE);
        ASSERT_EQ(handler->SetCurrentMediaType(offered.Get()), S_OK);
    }
    // One look covers all the refused starts above, since nothing has been taken from the queue so
    // far. The real start that follows shows that the refusals left the source usable.
    ExpectNoEvent(source.Get());
    EXPECT_TRUE(StartAndTakeStream());
}

// The stream's own state: stopped, it refuses requests; running again, it delivers; it does not
// pause, and it runs only while its source is started.
TEST_F(SourceContractTest, TheStreamStateStopsAndResumesTheStream) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    MF_STREAM_STATE state = MF_STREAM_STATE_RUNNING;
    ASSERT_EQ(stream->SetStreamState(MF_STREAM_STATE_STOPPED), S_OK);
    EXPECT_EQ(stream->GetStreamState(&state), S_OK);
    EXPECT_EQ(state, MF_STREAM_STATE_STOPPED);
    EXPECT_EQ(stream->RequestSample(nullptr), MF_E_MEDIA_SOURCE_WRONGSTATE);
    // Pausing is refused with the transition error even though the stream is already stopped.
    EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_PAUSED), MF_E_INVALID_STATE_TRANSITION);

    ASSERT_EQ(stream->SetStreamState(MF_STREAM_STATE_RUNNING), S_OK);
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    // NextSample gives null for any other event, so this also shows that the two state changes
    // above put no event of their own in the stream's queue.
    EXPECT_TRUE(NextSample(stream.Get()));

    ASSERT_EQ(source->Stop(), S_OK);
    Expect(source.Get(), MESourceStopped);
    Expect(stream.Get(), MEStreamStopped);
    // With the source stopped, setting the stream running is refused, while setting it to stopped,
    // the state it already has, succeeds.
    EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_RUNNING), MF_E_INVALID_STATE_TRANSITION);
    EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_STOPPED), S_OK);
}

// Each sample carries its request's token, first in first out; requests that cannot be served any
// more let go of theirs.
TEST_F(SourceContractTest, SamplesCarryTheirRequestsTokensInOrderAndStopLetsGoOfTheRest) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    const ComPtr<IMFAttributes> tokens[] = {NewToken(), NewToken(), NewToken()};
    // All three requests are queued before any sample is taken, so a mix-up in their order would
    // show in the tokens below.
    for (const auto& token : tokens) ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
    LONGLONG previous = 0;
    for (const auto& token : tokens) {
        ComPtr<IMFSample> sample = NextSample(stream.Get());
        ASSERT_TRUE(sample);
        ComPtr<IUnknown> carried = TokenOf(sample.Get()), expected;
        token.As(&expected);
        EXPECT_EQ(carried.Get(), expected.Get());
        LONGLONG time = 0;
        EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
        // The first time must be above zero and each later one above its predecessor, so equal
        // times fail.
        EXPECT_GT(time, previous);
        previous = time;
    }

    const ComPtr<IMFAttributes> waiting[] = {NewToken(), NewToken()};
    for (const auto& token : waiting) {
        // Records the starting point: only the test holds the token. The final check expects the
        // count to return to this 1.
        ASSERT_EQ(References(token.Get()), 1u);
        ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
    }
    ASSERT_EQ(source->Stop(), S_OK);
    // At most one of them may have been served before the stop; the rest are let go.
    ComPtr<IMFMediaEvent> event;
    // A delivered sample holds its token as an attribute, and its event holds the sample, so the
    // queue has to be emptied before counting. ReleaseAndGetAddressOf drops the previous event
    // before each call, and the last, failing call drops the final one.
    while (SUCCEEDED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()))) {
    }
    for (const auto& token : waiting) EXPECT_EQ(References(token.Get()), 1u);
}

// Stops that land while the frame loop is writing or delivering a frame: no sample ever follows
// the stream's MEStreamStopped, and the next Start delivers again.
TEST_F(SourceContractTest, NoSampleFollowsTheStreamsStopWhereverTheStopLands) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Four requests span several frame intervals, so work is normally still waiting when the
        // stop arrives.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        // Gives 0, 9, 18, 27 and 36 ms in turn, four rounds each, which spreads the stops over
        // slightly more than one 33.3 ms frame interval.
        Sleep(DWORD(round % 5) * 9);  // somewhere within the first frames
        ASSERT_EQ(source->Stop(), S_OK);
        Expect(source.Get(), MESourceStopped);
        bool stopped = false;
        for (;;) {
            // Before the stop event the wait is long, since that event must come. After it, 100
            // ms, about three frame intervals, is enough for a late sample to show itself.
            ComPtr<IMFMediaEvent> event = NextEvent(stream.Get(), stopped ? 100 : 5000);
            if (!event) break;
            const MediaEventType type = TypeOf(event.Get());
            if (type == MEStreamStopped) {
                stopped = true;
            } else {
                EXPECT_EQ(type, MEMediaSample);
                EXPECT_FALSE(stopped) << "a sample after the stream stopped";
            }
        }
        // The loop ends on a null event either way, so this tells a quiet queue after the stop
        // from a stop event that did not arrive.
        ASSERT_TRUE(stopped);
        // Restarts for the next round and takes the start events, so the next round's loop sees
        // only samples and the stop.
        ASSERT_EQ(StartAndTakeStream(MEUpdatedStream).Get(), stream.Get());
    }
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    EXPECT_TRUE(NextSample(stream.Get()));
}

// After Shutdown every method of the source and of its stream gives MF_E_SHUTDOWN, and waiting
// requests let go of their tokens.
TEST_F(SourceContractTest, AfterShutdownEveryMethodIsRefused) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    const ComPtr<IMFAttributes> token = NewToken();
    ASSERT_EQ(stream->RequestSample(token.Get()), S_OK);
    ASSERT_EQ(source->Shutdown(), S_OK);
    // Here the queue is not drained first, unlike after Stop: GetEvent is refused by now, so
    // Shutdown itself must drop the token, wherever it was held.
    EXPECT_EQ(References(token.Get()), 1u);

    ComPtr<IKsControl> control;
    ComPtr<IMFSampleAllocatorControl> allocation;
    ComPtr<IMFGetService> services;
    // QueryInterface must go on working after Shutdown, since the calls below are made through
    // these interfaces.
    ASSERT_EQ(source.As(&control), S_OK);
    ASSERT_EQ(source.As(&allocation), S_OK);
    ASSERT_EQ(source.As(&services), S_OK);
    ComPtr<IMFMediaEvent> event;
    ComPtr<IMFPresentationDescriptor> presentation;
    ComPtr<IMFAttributes> attributes;
    ComPtr<IUnknown> unknown;
    ComPtr<IMFMediaSource> owner;
    ComPtr<IMFStreamDescriptor> descriptor;
    DWORD number = 0;
    MF_STREAM_STATE state;
    MFSampleAllocatorUsage usage;
    PROPVARIANT empty;
    PropVariantInit(&empty);
    KSIDENTIFIER request = {};
    // Each entry wraps one call as a function so that a single loop can check them all by name.
    // The lambdas capture the locals above by reference and share them, so those must outlive the
    // loop, and ReleaseAndGetAddressOf empties a shared pointer before it is used again.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } calls[] = {
        {"GetEvent", [&] { return source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()); }},
        {"QueueEvent", [&] { return source->QueueEvent(MEUnknown, GUID_NULL, S_OK, nullptr); }},
        {"GetCharacteristics", [&] { return source->GetCharacteristics(&number); }},
        {"CreatePresentationDescriptor",
         [&] { return source->CreatePresentationDescriptor(presentation.ReleaseAndGetAddressOf()); }},
        {"Start", [&] { return Start(); }},
        {"Stop", [&] { return source->Stop(); }},
        {"Pause", [&] { return source->Pause(); }},
        {"Shutdown", [&] { return source->Shutdown(); }},
        {"GetSourceAttributes", [&] { return source->GetSourceAttributes(attributes.ReleaseAndGetAddressOf()); }},
        {"GetStreamAttributes", [&] { return source->GetStreamAttributes(0, attributes.ReleaseAndGetAddressOf()); }},
        {"SetD3DManager", [&] { return source->SetD3DManager(nullptr); }},
        {"GetService",
         [&] { return services->GetService(GUID_NULL, IID_IUnknown, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())); }},
        {"KsProperty", [&] { return control->KsProperty(&request, sizeof request, nullptr, 0, &number); }},
        {"SetDefaultAllocator", [&] { return allocation->SetDefaultAllocator(0, nullptr); }},
        {"GetAllocatorUsage", [&] { return allocation->GetAllocatorUsage(0, &number, &usage); }},
        {"stream GetEvent", [&] { return stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()); }},
        {"stream QueueEvent", [&] { return stream->QueueEvent(MEUnknown, GUID_NULL, S_OK, &empty); }},
        {"stream GetMediaSource", [&] { return stream->GetMediaSource(owner.ReleaseAndGetAddressOf()); }},
        {"stream GetStreamDescriptor", [&] { return stream->GetStreamDescriptor(descriptor.ReleaseAndGetAddressOf()); }},
        {"stream RequestSample", [&] { return stream->RequestSample(nullptr); }},
        {"stream SetStreamState", [&] { return stream->SetStreamState(MF_STREAM_STATE_RUNNING); }},
        {"stream GetStreamState", [&] { return stream->GetStreamState(&state); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.call(), MF_E_SHUTDOWN);
    }
}

// The allocator the pipeline hands over is used: the stream's samples are its samples, a stream
// that has taken all of them waits until one comes back, and the frames in them are whole.
TEST_F(SourceContractTest, ThePipelinesAllocatorProvidesTheSamples) {
    ComPtr<IMFSampleAllocatorControl> allocation;
    ASSERT_EQ(source.As(&allocation), S_OK);
    DWORD input = 99;
    // Both outputs start with values other than the expected ones, so the usage check passes only
    // if the call really wrote its answer.
    MFSampleAllocatorUsage usage = MFSampleAllocatorUsage_DoesNotAllocate;
    ASSERT_EQ(allocation->GetAllocatorUsage(0, &input, &usage), S_OK);
    EXPECT_EQ(usage, MFSampleAllocatorUsage_UsesProvidedAllocator);
    EXPECT_EQ(allocation->GetAllocatorUsage(1, &input, &usage), MF_E_INVALIDSTREAMNUMBER);

    ComPtr<IMFVideoSampleAllocatorEx> allocator;
    ASSERT_EQ(MFCreateVideoSampleAllocatorEx(IID_IMFVideoSampleAllocatorEx,
                                             reinterpret_cast<void**>(allocator.GetAddressOf())),
              S_OK);
    EXPECT_EQ(allocation->SetDefaultAllocator(1, allocator.Get()), MF_E_INVALIDSTREAMNUMBER);
    // A token is an attribute store and not an allocator, so it serves as an object of the wrong
    // kind. The valid allocator is set after it and before the start, so the first sample can
    // already come from it.
    EXPECT_EQ(allocation->SetDefaultAllocator(0, NewToken().Get()), E_NOINTERFACE);
    ASSERT_EQ(allocation->SetDefaultAllocator(0, allocator.Get()), S_OK);
    ComPtr<IMFVideoSampleAllocatorCallback> counts;
    ASSERT_EQ(allocator.As(&counts), S_OK);

    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    std::vector<ComPtr<IMFSample>> held;
    LONG free = -1;
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    held.push_back(NextSample(stream.Get()));
    ASSERT_TRUE(held.back());
    ASSERT_EQ(counts->GetFreeSampleCount(&free), S_OK);
    // The one sample held by the test is missing from the free count, so it is added back: with 3
    // free, the pool has 4.
    const LONG pool = free + 1;
    std::printf("the allocator keeps %ld samples\n", pool);
    ASSERT_GT(pool, 1);
    // Keeping every sample in held stops it from returning to the allocator, so each round uses up
    // one more until none is free.
    while (LONG(held.size()) < pool) {
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        held.push_back(NextSample(stream.Get()));
        ASSERT_TRUE(held.back());
    }
    ASSERT_EQ(counts->GetFreeSampleCount(&free), S_OK);
    EXPECT_EQ(free, 0);
    // Every sample is out: a request waits.
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    // 300 ms is about nine frame intervals, long enough for a sample to have come if one could be
    // had. The request is not lost by this timeout.
    EXPECT_FALSE(NextSample(stream.Get(), 300));
    // Releases the oldest sample, which sends it back to the allocator. No new request is made:
    // the one already waiting must now be served.
    held.erase(held.begin());
    ComPtr<IMFSample> late = NextSample(stream.Get());
    ASSERT_TRUE(late);

    const auto expected = ExpectedPlaceholder(ScaleMode::Nv12, 1920, 1080);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(late->ConvertToContiguousBuffer(buffer.GetAddressOf()), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
    EXPECT_EQ(length, expected.size());
    // The length is tested first so that std::equal cannot read past the end of the locked buffer.
    // A plain truth check also keeps a mismatch from printing millions of bytes.
    EXPECT_TRUE(length == expected.size() && std::equal(expected.begin(), expected.end(), data));
    buffer->Unlock();
}

// Without the pipeline's allocator the stream's samples come from a pool of its own, never one made
// per frame: a client that holds them all makes the next request wait, and the one it gives back
// carries the next frame.
TEST_F(SourceContractTest, WithoutThePipelinesAllocatorTheSamplesComeFromAPoolOfTheStreamsOwn) {
    ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
    ASSERT_TRUE(stream);
    std::vector<ComPtr<IMFSample>> held;
    for (;;) {
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        ComPtr<IMFSample> sample = NextSample(stream.Get(), 500);
        if (!sample) break;  // the pool is out: the request waits
        held.push_back(sample);
        ASSERT_LT(held.size(), 64u) << "a sample for every frame";
    }
    std::printf("the stream's own pool keeps %zu samples\n", held.size());
    ASSERT_GE(held.size(), 2u);
    IMFSample* const given = held.front().Get();
    held.erase(held.begin());
    const ComPtr<IMFSample> next = NextSample(stream.Get());
    ASSERT_TRUE(next) << "the request that waited";
    EXPECT_EQ(next.Get(), given) << "not the sample given back";
}

// Windows 11's capture allocator, which Wine lacks, from a recording one: the source initialises
// it for the stream's frames and takes every sample from it; one that refuses to be initialised
// leaves the stream making its own samples.
TEST_F(SourceContractTest, ACaptureAllocatorIsInitialisedForTheFramesOrLeftAlone) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refusing allocator" : "capture allocator");
        // The first pass ends by shutting its source down, so the second pass needs a new one. The
        // first pass uses the fixture's source.
        if (refuse) source = NewMediaSource<IMFMediaSourceEx>(dll);
        ASSERT_TRUE(source);
        ComPtr<RecordingCaptureAllocator> allocator(new RecordingCaptureAllocator(refuse));
        ComPtr<IMFSampleAllocatorControl> allocation;
        ASSERT_EQ(source.As(&allocation), S_OK);
        ASSERT_EQ(allocation->SetDefaultAllocator(0, static_cast<IMFVideoCaptureSampleAllocator*>(allocator.Get())), S_OK);
        ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
        ASSERT_TRUE(stream);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
            ComPtr<IMFSample> sample = NextSample(stream.Get());
            ASSERT_TRUE(sample);
            // The mark is set only by the recording allocator, so 1 shows that the sample is its
            // own and 0 that the stream made it.
            EXPECT_EQ(MFGetAttributeUINT32(sample.Get(), RecordingCaptureAllocator::kMark, 0), refuse ? 0u : 1u);
            DWORD length = 0;
            EXPECT_EQ(sample->GetTotalLength(&length), S_OK);
            // An NV12 frame has a full-size brightness plane and a half-size colour plane: 1920 x
            // 1080 = 2073600 bytes, plus 1036800, gives 3110400.
            EXPECT_EQ(length, 3110400u);
        }
        // The allocator counts the attempt before it refuses, so one is expected in both passes: a
        // refusal must not be tried again for each sample, nor followed by the plain
        // initialisation.
        EXPECT_EQ(allocator->initializations, 1);
        EXPECT_EQ(allocator->plainInitializations, 0);
        // Exactly one allocation per request: three requests, three samples, so none is taken
        // ahead of a request.
        EXPECT_EQ(allocator->allocations, refuse ? 0 : 3);
        // The arguments are recorded even when initialisation is refused, so these checks hold in
        // both passes.
        EXPECT_EQ(allocator->sampleBytes, 3110400u);
        EXPECT_GT(allocator->minimumSamples, 0u);
        ASSERT_TRUE(allocator->type);
        const TypeFacts facts = FactsOf(allocator->type.Get());
        EXPECT_TRUE(IsEqualGUID(facts.subtype, MFVideoFormat_NV12));
        EXPECT_EQ(facts.width, 1920u);
        EXPECT_EQ(facts.height, 1080u);
        // Shuts this pass's source down while its allocator is still held by the test, before the
        // next pass replaces the source.
        ASSERT_EQ(source->Shutdown(), S_OK);
    }
}

// The pipeline's buffers may have rows farther apart than the frame's (the platform's 2D buffers of
// a wider picture here): the stream writes each frame through the buffer's 2D face at its own
// pitch, in each of its layouts, row for row the packed frame, and leaves the bytes between the
// rows as the pipeline gave them.
TEST_F(SourceContractTest, ThePipelinesWiderBuffersAreWrittenInPlaceRowByRow) {
    const struct {
        const char* name;
        DWORD typeIndex;  // in the stream's list: NV12, then YUY2, at the defaults
        ScaleMode mode;
    } layouts[] = {{"NV12", 0, ScaleMode::Nv12}, {"YUY2", 1, ScaleMode::Yuy2}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        if (layout.typeIndex != 0) source = NewMediaSource<IMFMediaSourceEx>(dll);
        ASSERT_TRUE(source);
        const ComPtr<IMFMediaTypeHandler> handler = TypeHandlerOf(source.Get());
        ComPtr<IMFMediaType> type;
        ASSERT_TRUE(handler);
        ASSERT_EQ(handler->GetMediaTypeByIndex(layout.typeIndex, type.GetAddressOf()), S_OK);
        ASSERT_EQ(handler->SetCurrentMediaType(type.Get()), S_OK);
        // 1920 + 64 pixels a row: wider than the frame, and no alignment of the platform's own.
        ComPtr<RecordingCaptureAllocator> allocator(new RecordingCaptureAllocator(false, 1984));
        ComPtr<IMFSampleAllocatorControl> allocation;
        ASSERT_EQ(source.As(&allocation), S_OK);
        ASSERT_EQ(allocation->SetDefaultAllocator(0, static_cast<IMFVideoCaptureSampleAllocator*>(allocator.Get())), S_OK);
        ComPtr<IMFMediaStream2> stream = StartAndTakeStream();
        ASSERT_TRUE(stream);
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        const ComPtr<IMFSample> sample = NextSample(stream.Get());
        ASSERT_TRUE(sample);
        ASSERT_EQ(MFGetAttributeUINT32(sample.Get(), RecordingCaptureAllocator::kMark, 0), 1u);

        std::vector<uint8_t> expected = ExpectedPlaceholder(layout.mode, 1920, 1080);
        const ScalePicture packed = ScalePicture::Packed(layout.mode, 1920, 1080, expected.data());
        ComPtr<IMFMediaBuffer> buffer;
        ComPtr<IMF2DBuffer2> planes;
        ASSERT_EQ(sample->GetBufferByIndex(0, buffer.GetAddressOf()), S_OK);
        ASSERT_EQ(buffer.As(&planes), S_OK);
        BYTE *scanline0 = nullptr, *start = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        ASSERT_EQ(planes->Lock2DSize(MF2DBuffer_LockFlags_Read, &scanline0, &pitch, &start, &length), S_OK);
        EXPECT_EQ(pitch, LONG(ScalePlaneRowBytes(layout.mode, 0, 1984)));
        // The luma (or packed) rows at the pitch, then NV12's chroma rows at the same pitch.
        std::vector<bool> inRows(length, false);
        size_t wrongRows = 0;
        for (int p = 0; p < ScalePlaneCount(layout.mode); ++p) {
            const std::size_t bytes = ScalePlaneRowBytes(layout.mode, p, 1920);
            for (int32_t r = 0; r < ScalePlaneRows(layout.mode, p, 1080); ++r) {
                const std::ptrdiff_t at = (p == 0 ? r : 1080 + r) * std::ptrdiff_t(pitch);
                ASSERT_LE(at + std::ptrdiff_t(bytes), std::ptrdiff_t(length));
                const uint8_t* want = packed.planes[p].data + r * packed.planes[p].stride;
                wrongRows += !std::equal(want, want + bytes, scanline0 + at);
                std::fill_n(inRows.begin() + at, bytes, true);
            }
        }
        EXPECT_EQ(wrongRows, 0u) << "rows other than the packed frame's";
        size_t touched = 0;
        for (DWORD i = 0; i < length; ++i) touched += !inRows[i] && start[i] != RecordingCaptureAllocator::kUnwrittenByte;
        EXPECT_EQ(touched, 0u) << "bytes written between the rows";
        planes->Unlock2D();
        ASSERT_EQ(source->Shutdown(), S_OK);
    }
}

}  // namespace
