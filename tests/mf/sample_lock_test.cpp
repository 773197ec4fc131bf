// A sample's buffer locked for one frame, against the platform's own buffers: 2D buffers of the
// frame's width, of rows the platform pads wider, and of a wider picture are written through their
// 2D face at their own pitch, every layout row for row the packed frame with the bytes between the
// rows untouched, a bottom-up bitmap from its top row up; a buffer without a 2D face is written
// packed; one too small for the frame gets nothing.
#include "mf/sample_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/picture_copy.h"
#include "tests/support/com_apartment.h"

namespace {

using Microsoft::WRL::ComPtr;
using Bytes = std::vector<std::uint8_t>;

constexpr BYTE kMarker = 0xEE;
constexpr DWORD kRgb32 = 22;  // D3DFMT_X8R8G8B8
constexpr DWORD kRgb24 = 20;  // D3DFMT_R8G8B8

class SampleLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    void TearDown() override { MFShutdown(); }
    VcamTest::ComApartment com{COINIT_MULTITHREADED};
};

ComPtr<IMFSample> SampleOf(IMFMediaBuffer* buffer) {
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
    EXPECT_EQ(sample->AddBuffer(buffer), S_OK);
    return sample;
}

// The packed frame, every byte its offset % 251 (never the marker).
Bytes Numbered(const FrameFormat& format) {
    Bytes frame(FrameBytes(format));
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i % 251);
    return frame;
}

// Where row r of plane p of the frame lies in a 2D buffer locked at scanline0 with this pitch, by
// the platform's rules for each layout: the YUV planes one after the other from the top row at the
// pitch (I420's chroma at half of it), an RGB bitmap's rows from the top one, pitch apart.
std::ptrdiff_t RowAt(FrameLayout layout, std::int32_t height, int p, std::int32_t r, LONG pitch) {
    switch (layout) {
        case FrameLayout::Nv12: return std::ptrdiff_t(p == 0 ? r : height + r) * pitch;
        case FrameLayout::I420:
            return p == 0 ? std::ptrdiff_t(r) * pitch
                          : std::ptrdiff_t(height) * pitch + std::ptrdiff_t((p - 1) * (height / 2) + r) * (pitch / 2);
        default: return std::ptrdiff_t(r) * pitch;
    }
}

TEST_F(SampleLockTest, TwoDBuffersAreWrittenAtTheirOwnPitchRowByRow) {
    const struct {
        const char* name;
        FrameLayout layout;
        DWORD fourcc;
        bool bottomUp;
        DWORD bufferWidth;  // the buffer's picture width: the frame's, or wider
    } cases[] = {
        {"NV12 of the frame's width", FrameLayout::Nv12, MFVideoFormat_NV12.Data1, false, 640},
        {"NV12, rows padded by the platform", FrameLayout::Nv12, MFVideoFormat_NV12.Data1, false, 642},
        {"NV12 of a wider picture", FrameLayout::Nv12, MFVideoFormat_NV12.Data1, false, 720},
        {"YUY2, rows padded by the platform", FrameLayout::Yuy2, MFVideoFormat_YUY2.Data1, false, 642},
        {"YUY2 of a wider picture", FrameLayout::Yuy2, MFVideoFormat_YUY2.Data1, false, 720},
        {"RGB32 top-down of a wider picture", FrameLayout::Rgb32, kRgb32, false, 720},
        {"RGB32 bottom-up, rows padded", FrameLayout::Rgb32, kRgb32, true, 642},
        {"RGB24 bottom-up of a wider picture", FrameLayout::Rgb24, kRgb24, true, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t width = c.bufferWidth == 640 ? 640 : 642;
        const FrameFormat format{c.layout, width, 480, 333333};
        ComPtr<IMFMediaBuffer> buffer;
        ASSERT_EQ(MFCreate2DMediaBuffer(c.bufferWidth, 480, c.fourcc, c.bottomUp, buffer.GetAddressOf()), S_OK);
        ComPtr<IMF2DBuffer2> planes;
        ASSERT_EQ(buffer.As(&planes), S_OK);
        BYTE *scanline0 = nullptr, *start = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        ASSERT_EQ(planes->Lock2DSize(MF2DBuffer_LockFlags_Write, &scanline0, &pitch, &start, &length), S_OK);
        std::memset(start, kMarker, length);
        planes->Unlock2D();

        const ComPtr<IMFSample> sample = SampleOf(buffer.Get());
        const Bytes frame = Numbered(format);
        const ScaleMode mode = ScaleModeOf(c.layout);
        {
            SampleLock lock;
            ASSERT_TRUE(lock.Lock(sample.Get(), format));
            ASSERT_TRUE(lock.Buffer().Holds(format));
            // In place: the first plane is the buffer's own top row at its own pitch, not a copy.
            EXPECT_EQ(lock.Buffer().planes.planes[0].data, scanline0);
            EXPECT_EQ(lock.Buffer().planes.planes[0].stride, pitch);
            ASSERT_TRUE(CopyPicture(mode, {width, 480}, ScalePicture::Packed(mode, width, 480, frame.data()), lock.Buffer().planes));
        }

        ASSERT_EQ(planes->Lock2DSize(MF2DBuffer_LockFlags_Read, &scanline0, &pitch, &start, &length), S_OK);
        EXPECT_EQ(c.bottomUp, pitch < 0);
        std::vector<bool> row(length, false);
        const ScalePicture packed = ScalePicture::Packed(mode, width, 480, frame.data());
        bool rowsMatch = true;
        for (int p = 0; p < ScalePlaneCount(mode); ++p) {
            const std::size_t bytes = ScalePlaneRowBytes(mode, p, width);
            for (std::int32_t r = 0; r < ScalePlaneRows(mode, p, 480); ++r) {
                const BYTE* at = scanline0 + RowAt(c.layout, 480, p, r, pitch);
                ASSERT_TRUE(at >= start && at + bytes <= start + length) << "plane " << p << " row " << r;
                rowsMatch = rowsMatch && std::equal(at, at + bytes, packed.planes[p].data + r * packed.planes[p].stride);
                std::fill_n(row.begin() + (at - start), bytes, true);
            }
        }
        EXPECT_TRUE(rowsMatch) << "not the packed frame's rows";
        std::size_t touched = 0;
        for (DWORD i = 0; i < length; ++i) touched += !row[i] && start[i] != kMarker;
        EXPECT_EQ(touched, 0u) << "bytes written between the rows, at pitch " << pitch;
        planes->Unlock2D();
    }
}

// A buffer without a 2D face is written packed; a 2D buffer too small for the frame gets nothing.
TEST_F(SampleLockTest, OtherBuffersAreWrittenPackedOrNotAtAll) {
    const FrameFormat format{FrameLayout::Nv12, 642, 480, 333333};
    const Bytes frame = Numbered(format);
    ComPtr<IMFMediaBuffer> memory;
    ASSERT_EQ(MFCreateMemoryBuffer(DWORD(frame.size()), memory.GetAddressOf()), S_OK);
    {
        SampleLock lock;
        ASSERT_TRUE(lock.Lock(SampleOf(memory.Get()).Get(), format));
        ASSERT_TRUE(lock.Buffer().Holds(format));
        EXPECT_EQ(lock.Buffer().planes.planes[0].stride, 642);
        ASSERT_TRUE(CopyPicture(ScaleMode::Nv12, {642, 480}, ScalePicture::Packed(ScaleMode::Nv12, 642, 480, frame.data()),
                                lock.Buffer().planes));
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(memory->Lock(&data, nullptr, &length), S_OK);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data));
    memory->Unlock();

    ComPtr<IMFMediaBuffer> small;
    ASSERT_EQ(MFCreate2DMediaBuffer(320, 240, MFVideoFormat_NV12.Data1, FALSE, small.GetAddressOf()), S_OK);
    SampleLock lock;
    ASSERT_TRUE(lock.Lock(SampleOf(small.Get()).Get(), format));
    EXPECT_FALSE(lock.Buffer().Holds(format)) << "a frame larger than the buffer";
}

}  // namespace
