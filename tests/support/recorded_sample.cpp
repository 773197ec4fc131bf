/*
 * Turns a live media sample into a plain record that stays valid after the sender takes the sample
 * back. RecordSample queries times, flags, format and data in turn and keeps failures as part of
 * the record; ContentHash condenses the data when the caller asks for it.
 */
#include "tests/support/recorded_sample.h"

namespace VcamTest {

RecordedSample RecordSample(IMediaSample* sample, SampleContents contents, DShow::MediaType* attached) {
    RecordedSample r;
    r.sample = sample;
    r.arrival = GetTickCount();
    r.length = sample->GetActualDataLength();
    r.size = sample->GetSize();
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    // Success includes the case where the sample has a start time but no stop time.
    r.hasTimes = SUCCEEDED(r.timeResult);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    if (FAILED(r.mediaTimeResult)) r.mediaStart = r.mediaStop = -1;
    // Compared with S_OK because S_FALSE, the answer for no, also passes SUCCEEDED.
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    AM_MEDIA_TYPE* type = nullptr;
    // A sample without a format change answers S_FALSE and leaves the pointer null.
    if (sample->GetMediaType(&type) == S_OK && type != nullptr) {
        r.hasMediaType = true;
        r.subtype = type->subtype;
        if (const VIDEOINFOHEADER* info = DShow::VideoInfoOf(type)) {
            r.width = info->bmiHeader.biWidth;
            r.height = info->bmiHeader.biHeight;
        }
        // A failed copy leaves attached empty, not holding part of a format.
        if (attached != nullptr && FAILED(attached->CopyFrom(*type))) attached->Reset();
        // GetMediaType hands over a copy that the caller must free, whether or not attached took
        // one.
        DShow::FreeClonedMediaType(type);
    }
    BYTE* data = nullptr;
    r.hasData = SUCCEEDED(sample->GetPointer(&data)) && data != nullptr;
    // A faulty sender may claim more data than its buffer holds: nothing past the buffer is read.
    const long readable = r.length <= r.size ? r.length : r.size;
    // With length 100 and size 64, readable is 64 and the last byte is data[63]; r.length still
    // says 100, so FitsFormat can reject the sample.
    if (r.hasData && readable > 0) {
        r.firstByte = data[0];
        r.lastByte = data[readable - 1];
        if (contents.hash) r.hash = ContentHash(data, static_cast<std::size_t>(readable));
        if (contents.bytes) r.bytes.assign(data, data + readable);
    }
    return r;
}

// The product wraps modulo 2^64 by the rules of unsigned arithmetic. With length 0 the starting
// value is returned and data is not read.
uint64_t ContentHash(const uint8_t* data, std::size_t length) {
    uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace VcamTest
