// The media source's lifetime in the DLL: the DLL may unload only when nothing of it is alive (a
// source, a stream the pipeline still holds, an event that holds the stream), a source released
// without Shutdown while it streams ends cleanly, and many create, read and shut down cycles leave
// neither handles nor memory behind.
//   VCAM_STRESS_CYCLES  cycles of the leak loop (default: a count that keeps it to seconds)
#include "tests/mf/media_source_support.h"

#include "tests/support/process_growth.h"

namespace {

using namespace VcamTest;

class SourceLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mf.Started());
        ASSERT_TRUE(dll.Complete());
    }

    // DllCanUnloadNow once it settles: the last release of the frame loop's work item may come a
    // moment after the call that ended the loop.
    HRESULT CanUnloadSettled(HRESULT awaited, DWORD milliseconds = 2000) {
        const ULONGLONG until = GetTickCount64() + milliseconds;
        HRESULT answer = dll.CanUnloadNow();
        while (answer != awaited && GetTickCount64() < until) {
            Sleep(5);
            answer = dll.CanUnloadNow();
        }
        return answer;
    }

    // Starts the source; gives its MENewStream event and the stream in it, started.
    static void StartAndTake(IMFMediaSource* source, ComPtr<IMFMediaEvent>& announced, ComPtr<IMFMediaStream>& stream) {
        ComPtr<IMFPresentationDescriptor> presentation;
        ASSERT_EQ(source->CreatePresentationDescriptor(presentation.GetAddressOf()), S_OK);
        PROPVARIANT position;
        PropVariantInit(&position);
        ASSERT_EQ(source->Start(presentation.Get(), &GUID_NULL, &position), S_OK);
        ASSERT_EQ(TypeOf(NextEvent(source).Get()), MESourceStarted);
        announced = NextEvent(source);
        ASSERT_EQ(TypeOf(announced.Get()), MENewStream);
        stream = EventObject<IMFMediaStream>(announced.Get());
        ASSERT_TRUE(stream);
        ASSERT_EQ(TypeOf(NextEvent(stream.Get()).Get()), MEStreamStarted);
    }

    VcamTest::ComApartment com;
    MfScope mf;
    CameraDll dll;
};

TEST_F(SourceLifetimeTest, TheDllUnloadsOnlyWhenNothingOfTheSourceIsAlive) {
    ASSERT_EQ(CanUnloadSettled(S_OK), S_OK);
    ComPtr<IMFMediaSource> source = NewMediaSource<IMFMediaSource>(dll);
    ASSERT_TRUE(source);
    EXPECT_EQ(dll.CanUnloadNow(), S_FALSE) << "a source is alive";

    ComPtr<IMFMediaEvent> announced;
    ComPtr<IMFMediaStream> stream;
    StartAndTake(source.Get(), announced, stream);
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    ComPtr<IMFMediaEvent> sampleEvent = NextEvent(stream.Get());
    ASSERT_EQ(TypeOf(sampleEvent.Get()), MEMediaSample);
    ASSERT_EQ(source->Shutdown(), S_OK);
    source.Reset();
    EXPECT_EQ(CanUnloadSettled(S_OK, 300), S_FALSE) << "a stream is held";
    ComPtr<IMFMediaSource> gone;
    EXPECT_EQ(stream->GetMediaSource(gone.GetAddressOf()), MF_E_SHUTDOWN);

    stream.Reset();
    EXPECT_EQ(CanUnloadSettled(S_OK, 300), S_FALSE) << "an event holds the stream";
    announced.Reset();
    // A delivered sample is the platform's and holds nothing of the DLL.
    EXPECT_EQ(CanUnloadSettled(S_OK), S_OK);
    sampleEvent.Reset();
}

// An application that lets go of a streaming source without Shutdown: the source shuts itself
// down (the loop ends, the stream's queue is shut), and the DLL may unload afterwards.
TEST_F(SourceLifetimeTest, ASourceReleasedWhileStreamingWithoutShutdownEndsItsStream) {
    ComPtr<IMFMediaSource> source = NewMediaSource<IMFMediaSource>(dll);
    ASSERT_TRUE(source);
    ComPtr<IMFMediaEvent> announced;
    ComPtr<IMFMediaStream> stream;
    StartAndTake(source.Get(), announced, stream);
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
    source.Reset();
    EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
    announced.Reset();
    stream.Reset();
    EXPECT_EQ(CanUnloadSettled(S_OK), S_OK);
}

TEST_F(SourceLifetimeTest, ManyCreateReadShutdownCyclesLeaveNothingBehind) {
    const unsigned cycles = StressCycles(40);
    ProcessFigures warm;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        {
            ComPtr<IMFMediaSource> source = NewMediaSource<IMFMediaSource>(dll);
            ASSERT_TRUE(source);
            ComPtr<IMFSourceReader> reader = ReaderOf(source.Get());
            ASSERT_TRUE(reader);
            for (int i = 0; i < 2; ++i) ASSERT_EQ(ReadOne(reader.Get()).result, S_OK);
            if (cycle % 2 == 0) {
                EXPECT_EQ(source->Shutdown(), S_OK);
            }  // else the reader shuts it down
        }
        ASSERT_EQ(CanUnloadSettled(S_OK), S_OK);
        if (cycle + 1 == kWarmUpCycles) warm = MeasureProcess();
    }
    if (cycles > kWarmUpCycles) ExpectNoGrowth(warm, MeasureProcess(), cycles);
}

}  // namespace
