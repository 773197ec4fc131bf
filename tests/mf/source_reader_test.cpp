// The media source read through Wine's own source reader, as a Media Foundation application reads
// a camera: the formats it lists, every format's frames byte for byte (the placeholder beside the
// DLL, a producer's frames scaled), their times and pace, and a producer that starts, stops,
// freezes and changes its size while the application reads.
#include "tests/mf/media_source_support.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/camera/producer_feed.h"

namespace {

using namespace VcamTest;

constexpr LONGLONG kInterval = 333333;

struct ExpectedType {
    GUID subtype;
    UINT32 width, height, numerator, denominator, sampleBytes, stride;
};

class SourceReaderTest : public ::testing::Test {
protected:
    VcamTest::ComApartment com;
    MfScope mf;
    CameraDll dll;
};

TEST_F(SourceReaderTest, TheStreamListsNv12AndYuy2AtTheCommonSizesWithTheirColour) {
    ASSERT_TRUE(mf.Started());
    auto source = NewMediaSource<IMFMediaSource>(dll);
    ASSERT_TRUE(source);
    auto reader = ReaderOf(source.Get());
    ASSERT_TRUE(reader);
    const auto types = NativeTypes(reader.Get());
    // The defaults first, as every release listed them, then 640x480 and 1280x720.
    const ExpectedType expected[] = {{MFVideoFormat_NV12, 1920, 1080, 30, 1, 3110400, 1920},
                                     {MFVideoFormat_YUY2, 1920, 1080, 30, 1, 4147200, 3840},
                                     {MFVideoFormat_NV12, 640, 480, 30, 1, 460800, 640},
                                     {MFVideoFormat_YUY2, 640, 480, 30, 1, 614400, 1280},
                                     {MFVideoFormat_NV12, 1280, 720, 30, 1, 1382400, 1280},
                                     {MFVideoFormat_YUY2, 1280, 720, 30, 1, 1843200, 2560}};
    ASSERT_EQ(types.size(), 6u);
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(i);
        IMFMediaType* type = types[i].Get();
        const TypeFacts facts = FactsOf(type);
        EXPECT_TRUE(IsEqualGUID(facts.subtype, expected[i].subtype));
        EXPECT_EQ(facts.width, expected[i].width);
        EXPECT_EQ(facts.height, expected[i].height);
        EXPECT_EQ(facts.numerator, expected[i].numerator);
        EXPECT_EQ(facts.denominator, expected[i].denominator);
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_SAMPLE_SIZE, 0), expected[i].sampleBytes);
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_DEFAULT_STRIDE, 0), expected[i].stride);
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_YUV_MATRIX, 0), UINT32(MFVideoTransferMatrix_BT601));
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0), UINT32(MFNominalRange_16_235));
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_INTERLACE_MODE, 0), UINT32(MFVideoInterlace_Progressive));
        EXPECT_EQ(MFGetAttributeUINT32(type, MF_MT_ALL_SAMPLES_INDEPENDENT, 0), 1u);
        GUID major = GUID_NULL;
        type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        EXPECT_TRUE(IsEqualGUID(major, MFMediaType_Video));
    }
}

// Every listed format, chosen through the reader, gives the placeholder exactly, stamped on the
// performance counter's time line and lasting one frame interval.
TEST_F(SourceReaderTest, EveryFormatDeliversThePlaceholderByteForByte) {
    ASSERT_TRUE(mf.Started());
    auto lister = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
    ASSERT_TRUE(lister);
    const auto types = NativeTypes(lister.Get());
    ASSERT_FALSE(types.empty());
    for (const auto& type : types) {
        const TypeFacts facts = FactsOf(type.Get());
        SCOPED_TRACE(testing::Message() << facts.subtype.Data1 << " " << facts.width << "x" << facts.height);
        auto reader = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, type.Get()), S_OK);
        const auto expected = ExpectedPlaceholder(ModeOf(facts.subtype), int32_t(facts.width), int32_t(facts.height));
        LARGE_INTEGER frequency, counter;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&counter);
        const double before = double(counter.QuadPart) * 1e7 / double(frequency.QuadPart);
        LONGLONG previous = 0;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const ReadFrame frame = ReadOne(reader.Get());
            ASSERT_EQ(frame.result, S_OK);
            EXPECT_EQ(frame.bytes.size(), expected.size());
            EXPECT_TRUE(frame.bytes == expected);
            EXPECT_EQ(frame.duration, kInterval);
            EXPECT_EQ(frame.discontinuity, i == 0);
            if (i == 0) {
                EXPECT_NEAR(double(frame.time), before, 5e7);  // the same clock, within seconds
            } else {
                EXPECT_GT(frame.time, previous);
            }
            previous = frame.time;
        }
    }
}

// Over about two seconds the reader gets about 30 frames a second, stamped about an interval apart.
TEST_F(SourceReaderTest, FramesComeAtThirtyFramesPerSecond) {
    ASSERT_TRUE(mf.Started());
    auto reader = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
    ASSERT_TRUE(reader);
    ASSERT_EQ(ReadOne(reader.Get()).result, S_OK);  // started
    const ULONGLONG start = GetTickCount64();
    std::vector<LONGLONG> times;
    while (GetTickCount64() - start < 2000) {
        const ReadFrame frame = ReadOne(reader.Get());
        ASSERT_EQ(frame.result, S_OK);
        times.push_back(frame.time);
    }
    const double seconds = double(GetTickCount64() - start) / 1000.0;
    const double rate = double(times.size()) / seconds;
    std::printf("%zu frames in %.2f s: %.1f per second\n", times.size(), seconds, rate);
    EXPECT_GT(rate, 20.0);
    EXPECT_LT(rate, 36.0);
    ASSERT_GE(times.size(), 10u);
    const double mean = double(times.back() - times.front()) / double(times.size() - 1);
    EXPECT_NEAR(mean, double(kInterval), 0.2 * double(kInterval));
}

std::unique_ptr<ProducerFeed> RunningProducer(int32_t width, int32_t height, uint32_t counter) {
    auto producer = std::make_unique<ProducerFeed>(
        VCAM_HEADER_BYTES + 3 * (VCAM_SLOT_HEADER_BYTES + uint32_t(width) * uint32_t(height) * 3 / 2), width, height);
    if (!producer->Valid()) return nullptr;
    producer->FillAllSlots();
    producer->SetCounter(counter);
    producer->SetState(VCAM_STATE_RUNNING);
    return producer;
}

// Reads until a frame equals expected (within 60 frames); the number of frames read before it, or
// -1 when none did.
int ReadUntil(IMFSourceReader* reader, const std::vector<uint8_t>& expected, ProducerFeed* keepFresh = nullptr) {
    for (int i = 0; i < 60; ++i) {
        if (keepFresh != nullptr) keepFresh->SetCounter(keepFresh->Counter() + 3);  // same slot, new counter
        const ReadFrame frame = ReadOne(reader);
        if (FAILED(frame.result)) return -1;
        if (frame.bytes == expected) return i;
    }
    return -1;
}

ComPtr<IMFSourceReader> ReaderIn(CameraDll& dll, const GUID& subtype) {
    auto reader = ReaderOf(NewMediaSource<IMFMediaSource>(dll).Get());
    if (!reader) return nullptr;
    for (const auto& type : NativeTypes(reader.Get())) {
        if (IsEqualGUID(FactsOf(type.Get()).subtype, subtype)) {
            EXPECT_EQ(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, type.Get()), S_OK);
            return reader;
        }
    }
    return nullptr;
}

// In each layout: a producer's frames scaled to the stream's size; a producer that closes gives the
// placeholder back; one that starts again at another size is followed at once.
TEST_F(SourceReaderTest, AProducerThatStartsStopsAndChangesSizeIsFollowedInEveryLayout) {
    ASSERT_TRUE(mf.Started());
    const GUID subtypes[] = {MFVideoFormat_NV12, MFVideoFormat_YUY2};
    for (const GUID& subtype : subtypes) {
        SCOPED_TRACE(subtype.Data1);
        const ScaleMode mode = ModeOf(subtype);
        auto reader = ReaderIn(dll, subtype);
        ASSERT_TRUE(reader);
        const auto placeholder = ExpectedPlaceholder(mode, 1920, 1080);
        ASSERT_EQ(ReadUntil(reader.Get(), placeholder), 0);

        auto producer = RunningProducer(640, 360, 1);
        ASSERT_TRUE(producer);
        EXPECT_GE(ReadUntil(reader.Get(), Scaled(*producer, 1, 1920, 1080, mode), producer.get()), 0)
            << "the producer's frame never came";

        producer->SetState(VCAM_STATE_CLOSED);
        producer.reset();
        EXPECT_GE(ReadUntil(reader.Get(), placeholder), 0) << "the placeholder did not return";

        auto resized = RunningProducer(1280, 720, 2);
        ASSERT_TRUE(resized);
        EXPECT_GE(ReadUntil(reader.Get(), Scaled(*resized, 2, 1920, 1080, mode), resized.get()), 0)
            << "the resized producer's frame never came";
    }
}

// A producer that stops publishing keeps its last whole frame on the stream, frame after frame.
TEST_F(SourceReaderTest, AFrozenProducerKeepsItsLastFrame) {
    ASSERT_TRUE(mf.Started());
    auto reader = ReaderIn(dll, MFVideoFormat_NV12);
    ASSERT_TRUE(reader);
    auto producer = RunningProducer(320, 240, 1);
    ASSERT_TRUE(producer);
    const auto frame = Scaled(*producer, 1, 1920, 1080, ScaleMode::Nv12);
    ASSERT_GE(ReadUntil(reader.Get(), frame, producer.get()), 0);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const ReadFrame next = ReadOne(reader.Get());
        ASSERT_EQ(next.result, S_OK);
        EXPECT_TRUE(next.bytes == frame);
    }
}

// The settings file beside the DLL, or a producer running when the source is created, adds its
// size and rate in both layouts; the stream's current type is NV12 at them, and frames in that
// type carry the picture at that size and last its interval.
TEST_F(SourceReaderTest, TheSettingsFileOrARunningProducerAddsItsSizeAndRate) {
    ASSERT_TRUE(mf.Started());
    const std::wstring settingsPath = BesideProgram(L"VostrelanVirtualCamera.txt");
    const struct {
        const char* name;
        const char* settingsText;   // null: a running producer instead
        UINT32 width, height, numerator;
        LONGLONG interval;
    } cases[] = {
        {"settings file", "640-480-666666", 640, 480, 15, 666666},
        {"running producer", nullptr, 1280, 720, 25, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ProducerFeed> producer;
        if (c.settingsText != nullptr) {
            const HANDLE file = CreateFileW(settingsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, c.settingsText, DWORD(strlen(c.settingsText)), &written, nullptr);
            CloseHandle(file);
        } else {
            producer = RunningProducer(int32_t(c.width), int32_t(c.height), 1);
            ASSERT_TRUE(producer);
            producer->Put<int64_t>(VCAM_OFFSET_FRAME_INTERVAL, c.interval);
        }
        auto source = NewMediaSource<IMFMediaSource>(dll);
        DeleteFileW(settingsPath.c_str());
        ASSERT_TRUE(source);
        auto reader = ReaderOf(source.Get());
        ASSERT_TRUE(reader);
        // The defaults, these settings, then the two common sizes not listed yet.
        const auto types = NativeTypes(reader.Get());
        ASSERT_EQ(types.size(), 8u);
        const TypeFacts third = FactsOf(types[2].Get()), fourth = FactsOf(types[3].Get());
        EXPECT_TRUE(IsEqualGUID(third.subtype, MFVideoFormat_NV12));
        EXPECT_TRUE(IsEqualGUID(fourth.subtype, MFVideoFormat_YUY2));
        for (const TypeFacts& facts : {third, fourth}) {
            EXPECT_EQ(facts.width, c.width);
            EXPECT_EQ(facts.height, c.height);
            EXPECT_EQ(facts.numerator, c.numerator);
            EXPECT_EQ(facts.denominator, 1u);
        }
        // The source states NV12 at these settings as the stream's current type. (Wine's source
        // reader starts with the first listed type whatever the stream's current one; Windows'
        // keeps it.)
        const ComPtr<IMFMediaTypeHandler> handler = TypeHandlerOf(source.Get());
        ASSERT_TRUE(handler);
        ComPtr<IMFMediaType> current;
        ASSERT_EQ(handler->GetCurrentMediaType(current.GetAddressOf()), S_OK);
        EXPECT_TRUE(IsEqualGUID(FactsOf(current.Get()).subtype, MFVideoFormat_NV12));
        EXPECT_EQ(FactsOf(current.Get()).width, c.width);

        ASSERT_EQ(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM), nullptr, types[2].Get()), S_OK);
        const auto expected = producer ? Scaled(*producer, 1, int32_t(c.width), int32_t(c.height), ScaleMode::Nv12)
                                       : ExpectedPlaceholder(ScaleMode::Nv12, int32_t(c.width), int32_t(c.height));
        const ReadFrame frame = ReadOne(reader.Get());
        ASSERT_EQ(frame.result, S_OK);
        EXPECT_TRUE(frame.bytes == expected);
        EXPECT_EQ(frame.duration, c.interval);
    }
}

}  // namespace
