// What one media sample carried when a test double received it: the one record that the tests'
// Sample Grabber callback (tests/support/sample_recorder.h), the framework tests' recording input
// pin (tests/dshow/test_support.h) and the recording sink (tests/support/recording_sink.h) take.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dshow/video_formats.h"

namespace VcamTest {

struct RecordedSample {
    IMediaSample* sample = nullptr;  // identity only; not a reference
    DWORD arrival = 0;               // GetTickCount when it was recorded
    long length = 0, size = 0;       // actual data length, buffer size
    HRESULT timeResult = E_FAIL;     // what GetTime gave
    bool hasTimes = false;           // GetTime succeeded
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_FAIL;
    LONGLONG mediaStart = -1, mediaStop = -1;  // -1: none
    bool discontinuity = false, preroll = false, syncPoint = false;
    bool hasMediaType = false;       // a media type came with it (a format change)
    GUID subtype{};                  // of that media type
    LONG width = 0, height = 0;      // of its VIDEOINFOHEADER, when it has a whole one
    bool hasData = false;            // GetPointer gave a buffer
    BYTE firstByte = 0, lastByte = 0;  // of the data (as far as the buffer holds it), when any
    uint64_t hash = 0;               // ContentHash of the data, when asked for
    std::vector<uint8_t> bytes;      // the data itself, when asked for
};

// What RecordSample keeps of the data beyond its first and last bytes.
struct SampleContents {
    bool hash = false;   // ContentHash of the whole data
    bool bytes = false;  // a copy of the whole data
};

// Reads everything above from a sample. The media type that came with it, if any, is handed to
// attached when that is given (a sink follows the connection's format with it), else freed.
RecordedSample RecordSample(IMediaSample* sample, SampleContents contents = {},
                            DShow::MediaType* attached = nullptr);

// Whether a sample fits a connection whose format describes images of expectedBytes: its data is
// exactly that long and lies inside a buffer it can give.
inline bool FitsFormat(const RecordedSample& r, long expectedBytes) {
    return r.hasData && r.length == expectedBytes && r.size >= r.length;
}

// FNV-1a over a sample's bytes: compares whole frames without keeping them.
uint64_t ContentHash(const uint8_t* data, std::size_t length);
inline uint64_t ContentHash(const std::vector<uint8_t>& bytes) { return ContentHash(bytes.data(), bytes.size()); }

}  // namespace VcamTest
