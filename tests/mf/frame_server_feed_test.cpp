// The media source as the Frame Server makes it: in session 0, with the producer's feed in the
// session of the user at the console. Wine runs every process in session 1 and has no other, so the
// test makes session 2's object namespace, puts the user's producer there, and makes the source (the
// product's own, linked in) tell it runs in session 0 with session 2 at the console. A producer of
// the test's own session stands by at another size: it is what a source that opened the feed by its
// plain name would find.
#include "tests/mf/media_source_support.h"

#include <vector>

#include "camera/session_feed.h"
#include "mf/media_source.h"
#include "tests/camera/producer_feed.h"
#include "tests/support/other_session.h"

namespace {

using namespace VcamTest;

constexpr std::uint32_t kConsoleSession = 2;
std::uint32_t Console() { return kConsoleSession; }

uint32_t FeedBytes(int32_t width, int32_t height) {
    return VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2);
}

void StartPublishing(ProducerFeed& producer) {
    producer.FillAllSlots();
    producer.SetCounter(1);
    producer.SetState(VCAM_STATE_RUNNING);
}

TEST(FrameServerFeed, TheSourceListsTheConsoleUsersProducerAndServesItsFrames) {
    ComApartment com;
    MfScope mf;
    ASSERT_TRUE(mf.Started());
    OtherSessionNamespace session(kConsoleSession);
    if (!session.Made()) GTEST_SKIP() << "this system does not let a test make a session's namespace";
    ProducerFeed user(FeedBytes(1280, 720), 1280, 720, 400000, L"Session\\2\\" VCAM_FEED_NAME);
    ASSERT_TRUE(user.Valid());
    StartPublishing(user);
    ProducerFeed thisSession(FeedBytes(640, 480), 640, 480);
    ASSERT_TRUE(thisSession.Valid());
    StartPublishing(thisSession);

    ComPtr<IMFMediaSourceEx> source;
    ASSERT_EQ(MediaSource::Create(FeedOpener::OfConsoleUser(SessionFacts{Console, 0, IsSessionUser}),
                                  IID_IMFMediaSourceEx, reinterpret_cast<void**>(source.GetAddressOf())),
              S_OK);
    const ComPtr<IMFMediaTypeHandler> handler = TypeHandlerOf(source.Get());
    ASSERT_TRUE(handler);

    // The list: the defaults, then the user's producer in both layouts (never the other
    // producer), then the common sizes.
    DWORD count = 0;
    ASSERT_EQ(handler->GetMediaTypeCount(&count), S_OK);
    std::vector<TypeFacts> listed;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IMFMediaType> type;
        ASSERT_EQ(handler->GetMediaTypeByIndex(i, type.GetAddressOf()), S_OK);
        listed.push_back(FactsOf(type.Get()));
    }
    ASSERT_EQ(listed.size(), 8u);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(listed[i].width, 1280u);
        EXPECT_EQ(listed[i].height, 720u);
        EXPECT_EQ(listed[i].numerator, 25u);
        EXPECT_EQ(listed[i].denominator, 1u);
    }
    ComPtr<IMFMediaType> current;
    ASSERT_EQ(handler->GetCurrentMediaType(current.GetAddressOf()), S_OK);
    const TypeFacts starts = FactsOf(current.Get());
    EXPECT_TRUE(IsEqualGUID(starts.subtype, MFVideoFormat_NV12));
    EXPECT_EQ(starts.width, 1280u);
    EXPECT_EQ(starts.height, 720u);

    // Started at it, the stream delivers the user's producer's frames as they are.
    ComPtr<IMFPresentationDescriptor> presentation;
    ASSERT_EQ(source->CreatePresentationDescriptor(presentation.GetAddressOf()), S_OK);
    PROPVARIANT position;
    PropVariantInit(&position);
    ASSERT_EQ(source->Start(presentation.Get(), &GUID_NULL, &position), S_OK);
    EXPECT_EQ(TypeOf(NextEvent(source.Get()).Get()), MESourceStarted);
    ComPtr<IMFMediaEvent> announced = NextEvent(source.Get());
    ASSERT_EQ(TypeOf(announced.Get()), MENewStream);
    const ComPtr<IMFMediaStream> stream = EventObject<IMFMediaStream>(announced.Get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(TypeOf(NextEvent(stream.Get()).Get()), MEStreamStarted);
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    ComPtr<IMFMediaEvent> delivered = NextEvent(stream.Get());
    ASSERT_EQ(TypeOf(delivered.Get()), MEMediaSample);
    const ComPtr<IMFSample> sample = EventObject<IMFSample>(delivered.Get());
    ASSERT_TRUE(sample);
    LONGLONG duration = 0;
    sample->GetSampleDuration(&duration);
    EXPECT_EQ(duration, 400000);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(sample->ConvertToContiguousBuffer(buffer.GetAddressOf()), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
    const std::vector<uint8_t> bytes(data, data + length);
    buffer->Unlock();
    EXPECT_TRUE(bytes == user.SlotContents(1)) << "not the console user's producer's frame";
    EXPECT_EQ(source->Shutdown(), S_OK);
}

}  // namespace
